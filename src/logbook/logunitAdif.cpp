// The logbook window's ADIF import and complete export, and showing one QSO on request.
#include "logbook/logunit.h"

#include "logbook/AdifExport.h"
#include "logbook/AdifFullExport.h"
#include "logbook/AdifImport.h"

#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>

namespace quendra::logbook {

namespace {

// The bar moves through reading the file, then through mapping the records.
constexpr int kProgressSteps = 1000;
constexpr int kReadSteps = 600;
// Files from this size on show their progress bar at once; smaller ones only when slow.
constexpr qint64 kLargeFile = 2 * 1024 * 1024;

} // namespace

void Tlogform::ImportAdifClick()
{
    FTable.WaitForLoad();
    const QString fileName = FDialogs->GetOpenFileName(
        this, QStringLiteral("ADIF importieren"),
        QStringLiteral("ADIF Dateien (*.adi *.adif *.adx *.ADI *.ADIF *.ADX);;Alle Dateien (*)"));
    if (fileName.isEmpty())
        return;
    PostPending();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        FDialogs->ShowMessage(this, QStringLiteral("Die Datei %1 kann nicht gelesen werden: %2")
                                        .arg(fileName, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    if (FImporting)
        return;
    FImporting = true;
    const QScopeGuard done([this] { FImporting = false; });
    std::unique_ptr<TLogProgress> progress =
        FDialogs->StartProgress(this, QStringLiteral("ADIF-Datei wird gelesen..."), kProgressSteps,
                                bytes.size() >= kLargeFile);
    // Read and mapped on another thread: the map and the window keep answering meanwhile. Each
    // step of the bar is asked on the window's thread and waited for, so that a cancel stops
    // the reading at once. The log is handed over as it stands (shared texts, no deep copy).
    // Shared with the reader and with the questions on their way: the program may end while
    // a file is read (the loop below then returns early), and nothing may wait for an answer
    // that no longer comes or touch what this command has left.
    struct TShared
    {
        std::counting_semaphore<> Answered{0};
        std::atomic<bool> Abandoned{false};
        bool GoOn = true;
        TLogProgress* Progress = nullptr;
    };
    const auto shared = std::make_shared<TShared>();
    shared->Progress = progress.get();
    QEventLoop loop;
    const auto askStep = [this, shared](int value) {
        if (shared->Abandoned)
            return false;
        QMetaObject::invokeMethod(
            this,
            [shared, value] {
                if (!shared->Abandoned)
                    shared->GoOn = shared->Progress->Step(value);
                shared->Answered.release();
            },
            Qt::QueuedConnection);
        shared->Answered.acquire();
        return !shared->Abandoned && shared->GoOn;
    };
    const auto step = [&askStep](int from, int span) {
        return [&askStep, from, span](qint64 done, qint64 total) {
            return askStep(from + int(total > 0 ? done * span / total : span));
        };
    };
    std::optional<TAdifImportPlan> plan;
    std::optional<std::string> failure;
    std::atomic<bool> finished{false};
    std::thread reader([&, log = FTable.Rows()] {
        try {
            const std::optional<TAdifData> data = ReadAdif(bytes, step(0, kReadSteps));
            if (data)
                plan = PlanAdifImport(*data, log, step(kReadSteps, kProgressSteps - kReadSteps));
        } catch (const EAdifReadError& e) {
            failure = e.what();
        }
        finished = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    if (!finished) {
        // The program ends: the reading stops at its next step and nothing is imported.
        shared->Abandoned = true;
        shared->Answered.release();
        reader.join();
        return;
    }
    reader.join();
    // The bar is done with: it would stand over the message or the summary that follows.
    progress.reset();
    if (failure) {
        FDialogs->ShowMessage(this, QString::fromStdString(*failure));
        return;
    }
    if (!plan)
        return; // cancelled: nothing changed
    FillImportCountries(*plan, FCallInfoSource);
    if (!FDialogs->AskImport(this, AdifImportSummary(*plan, fileName), !plan->Rows.empty()))
        return;
    try {
        FTable.Append(std::move(plan->Rows));
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
}

void Tlogform::ExportAdif31Click()
{
    FTable.WaitForLoad();
    QString fileName = FDialogs->GetSaveFileName(this, QStringLiteral("ADIF Export"),
                                                 QStringLiteral("ADIF 3.1 (alle Felder) (*.adi);;"
                                                                "ADX, ADIF 3.1 als XML (alle Felder, "
                                                                "genaue Schreibweise) (*.adx)"));
    if (fileName.isEmpty())
        return;
    fileName = WithAdiExtension(fileName);
    if (QFile::exists(fileName) &&
        !FDialogs->AskYesNo(this, QStringLiteral("Die Datei existiert bereits. Möchten Sie sie "
                                                 "überschreiben?")))
        return;
    PostPending();
    try {
        ExportAdifFull(fileName, FTable.Rows());
    } catch (const std::runtime_error& e) {
        ShowError(e);
    }
}

void Tlogform::ShowQso(int row)
{
    FTable.WaitForLoad();
    if (row < 0 || row >= FTable.RecordCount())
        return;
    try {
        FTable.SetRecNo(row);
    } catch (const ELogFileError& e) {
        ShowError(e);
    }
    show();
    raise();
    activateWindow();
}

} // namespace quendra::logbook

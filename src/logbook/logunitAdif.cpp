// The logbook window's ADIF import and complete export, and showing one QSO on request.
#include "logbook/logunit.h"

#include "logbook/AdifExport.h"
#include "logbook/AdifFullExport.h"
#include "logbook/AdifImport.h"

#include <QFile>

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

    std::optional<TAdifImportPlan> plan;
    try {
        std::unique_ptr<TLogProgress> progress =
            FDialogs->StartProgress(this, QStringLiteral("ADIF-Datei wird gelesen..."),
                                    kProgressSteps, bytes.size() >= kLargeFile);
        const auto step = [&progress](int from, int span) {
            return [&progress, from, span](qint64 done, qint64 total) {
                return progress->Step(from + int(total > 0 ? done * span / total : span));
            };
        };
        const std::optional<TAdifData> data = ReadAdif(bytes, step(0, kReadSteps));
        if (!data)
            return; // cancelled: nothing changed
        plan = PlanAdifImport(*data, FTable.Rows(), step(kReadSteps, kProgressSteps - kReadSteps),
                              FCallInfoSource);
        if (!plan)
            return;
    } catch (const EAdifReadError& e) {
        ShowError(e);
        return;
    }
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
    QString fileName = FDialogs->GetSaveFileName(this, QStringLiteral("ADIF Export"),
                                                 QStringLiteral("ADIF 3.1 (alle Felder) (*.adi)"));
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

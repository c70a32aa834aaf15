#include "logbook/LogNavigator.h"

#include "logbook/LogDialogs.h"
#include "logbook/LogTable.h"

#include <QHBoxLayout>

namespace quendra::logbook {

namespace {

struct TButtonLook
{
    const char* Name;
    const char16_t* Glyph;
    const char16_t* Hint;
};

constexpr std::array<TButtonLook, 10> kLooks = {{
    {"nbFirst", u"|◀", u"Erster Datensatz"},
    {"nbPrior", u"◀", u"Vorheriger Datensatz"},
    {"nbNext", u"▶", u"Nächster Datensatz"},
    {"nbLast", u"▶|", u"Letzter Datensatz"},
    {"nbInsert", u"+", u"Datensatz einfügen"},
    {"nbDelete", u"−", u"Datensatz löschen"},
    {"nbEdit", u"▲", u"Datensatz bearbeiten"},
    {"nbPost", u"✓", u"Daten übernehmen"},
    {"nbCancel", u"✗", u"Bearbeitung abbrechen"},
    {"nbRefresh", u"↻", u"Daten aktualisieren"},
}};

const QSize kButtonSize(30, 25);

} // namespace

TLogNavigator::TLogNavigator(TLogTable& table, TLogDialogs& dialogs, QWidget* parent)
    : QWidget(parent), FTable(table), FDialogs(dialogs)
{
    setObjectName(QStringLiteral("DBNavigator1"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < kLooks.size(); ++i) {
        auto* button = new QPushButton(QString::fromUtf16(kLooks[i].Glyph), this);
        button->setObjectName(QString::fromLatin1(kLooks[i].Name));
        button->setToolTip(QString::fromUtf16(kLooks[i].Hint));
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(kButtonSize);
        layout->addWidget(button);
        FButtons[i] = button;
        const auto which = static_cast<TNavigateBtn>(i);
        connect(button, &QPushButton::clicked, this, [this, which] { Click(which); });
    }
    connect(&FTable, &TLogTable::CurrentChanged, this, &TLogNavigator::UpdateButtons);
    connect(&FTable, &TLogTable::StateChanged, this, &TLogNavigator::UpdateButtons);
    connect(&FTable, &QAbstractItemModel::modelReset, this, &TLogNavigator::UpdateButtons);
    UpdateButtons();
}

void TLogNavigator::Click(TNavigateBtn which)
{
    try {
        switch (which) {
        case nbFirst:
            FTable.First();
            break;
        case nbPrior:
            FTable.Prior();
            break;
        case nbNext:
            FTable.Next();
            break;
        case nbLast:
            FTable.Last();
            break;
        case nbInsert:
            FTable.Insert();
            break;
        case nbDelete:
            if (FDialogs.AskYesNo(window(), QStringLiteral("Datensatz löschen?")))
                FTable.Delete();
            break;
        case nbEdit:
            FTable.Edit();
            break;
        case nbPost:
            FTable.Post();
            break;
        case nbCancel:
            FTable.Cancel();
            break;
        case nbRefresh:
            emit RefreshRequested();
            break;
        }
    } catch (const ELogFileError& e) {
        FDialogs.ShowMessage(window(), QString::fromUtf8(e.what()));
    }
    UpdateButtons();
}

void TLogNavigator::UpdateButtons()
{
    const bool editing = FTable.State() != TLogState::dsBrowse;
    const int row = FTable.RecNo();
    const int last = FTable.rowCount() - 1;
    FButtons[nbFirst]->setEnabled(row > 0);
    FButtons[nbPrior]->setEnabled(row > 0);
    FButtons[nbNext]->setEnabled(row >= 0 && row < last);
    FButtons[nbLast]->setEnabled(row >= 0 && row < last);
    FButtons[nbInsert]->setEnabled(true);
    FButtons[nbDelete]->setEnabled(row >= 0);
    FButtons[nbEdit]->setEnabled(!editing && row >= 0);
    FButtons[nbPost]->setEnabled(editing);
    FButtons[nbCancel]->setEnabled(editing);
    FButtons[nbRefresh]->setEnabled(true);
}

} // namespace quendra::logbook

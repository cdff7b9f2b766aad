/*
 * A modal editor for the feed list that works on a copy held in its list widget. The constructor
 * builds the controls and fills the list from the file; adding and deleting change only the
 * widget. OK passes the lines to OnSave and closes, while Cancel drops them. If the file exists
 * but cannot be read, canSave_ turns false and editing is disabled, so that an empty list cannot
 * replace the user's file.
 */
#include "news/tfmrssedit.h"

#include "base/textcodec.h"
#include "core/appstate.h"
#include "news/feedlist.h"
#include "widgets/dialogs_gui.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfmRssEdit::TfmRssEdit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmRssEdit"));
    setWindowTitle(QStringLiteral("Редактор RSS лент"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto *newGroup = new QGroupBox(QStringLiteral("Новая RSS лента"), this);
    auto *grid = new QGridLayout(newGroup);
    edRssName = new QLineEdit(newGroup);
    edRssName->setObjectName(QStringLiteral("edRssName"));
    edRssName->setToolTip(QStringLiteral("Название RSS ленты"));
    edRssLink = new QLineEdit(newGroup);
    edRssLink->setObjectName(QStringLiteral("edRssLink"));
    edRssLink->setToolTip(QStringLiteral("Ссылка на RSS ленту"));
    btAdd = new QPushButton(QStringLiteral("Добавить"), newGroup);
    btAdd->setObjectName(QStringLiteral("btAdd"));
    btAdd->setToolTip(QStringLiteral("Добавить ленту в список"));
    // Off until UpdateAddButton finds text in both fields.
    btAdd->setEnabled(false);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text field
    // would then press one of them. It is switched off for every button here.
    btAdd->setAutoDefault(false);
    grid->addWidget(new QLabel(QStringLiteral("Наименование"), newGroup), 0, 0);
    grid->addWidget(edRssName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Ссылка"), newGroup), 1, 0);
    grid->addWidget(edRssLink, 1, 1);
    grid->addWidget(btAdd, 2, 1, Qt::AlignRight);

    auto *listGroup = new QGroupBox(QStringLiteral("Список RSS лент"), this);
    auto *listLayout = new QVBoxLayout(listGroup);
    lwFeeds = new QListWidget(listGroup);
    lwFeeds->setObjectName(QStringLiteral("lwFeeds"));
    lwFeeds->setSelectionMode(QAbstractItemView::SingleSelection);
    btDel = new QPushButton(QStringLiteral("Удалить"), listGroup);
    btDel->setObjectName(QStringLiteral("btDel"));
    btDel->setToolTip(QStringLiteral("Удалить выделенную строку"));
    btDel->setEnabled(false);
    btDel->setAutoDefault(false);
    listLayout->addWidget(lwFeeds);
    listLayout->addWidget(btDel, 0, Qt::AlignRight);

    lbHelp = new QLabel(QStringLiteral("Введите Название и Ссылку на RSS ленту и нажмите кнопку \"Добавить\". Чтобы "
                                       "добавить разделитель, введите символ \"-\" (минус) в оба поля."),
                        this);
    lbHelp->setObjectName(QStringLiteral("lbHelp"));
    lbHelp->setTextFormat(Qt::PlainText);
    lbHelp->setWordWrap(true);
    lbHelp->setAlignment(Qt::AlignCenter);
    lbHelp->setStyleSheet(QStringLiteral("color: navy;"));

    btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setToolTip(QStringLiteral("Сохранить и закрыть"));
    btOk->setAutoDefault(false);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setToolTip(QStringLiteral("Закрыть без сохранения"));
    btCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(newGroup);
    layout->addWidget(listGroup);
    layout->addWidget(lbHelp);
    layout->addLayout(buttons);
    // A dialog border: the size is the editor's own.
    setFixedSize(420, 440);

    // textChanged is also emitted when code changes the text, so the clearing in AddFeed switches
    // the button off again.
    connect(edRssName, &QLineEdit::textChanged, this, &TfmRssEdit::UpdateAddButton);
    connect(edRssLink, &QLineEdit::textChanged, this, &TfmRssEdit::UpdateAddButton);
    connect(btAdd, &QPushButton::clicked, this, &TfmRssEdit::AddFeed);
    // A click on the row that is already current changes no row, and moving by keyboard makes no
    // click, so both signals are needed.
    connect(lwFeeds, &QListWidget::itemClicked, this, &TfmRssEdit::EnableDelete);
    connect(lwFeeds, &QListWidget::currentRowChanged, this, &TfmRssEdit::EnableDelete);
    connect(btDel, &QPushButton::clicked, this, &TfmRssEdit::DeleteSelected);
    connect(btOk, &QPushButton::clicked, this, &TfmRssEdit::SaveAndClose);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last because it uses the list, the fields and the buttons created above.
    LoadLines();
}

namespace {
// Gives the middle part of the warning text. LoadLines returns earlier for a list that was read or
// is missing, so the default case stands for a file that could not be accessed.
QString UnreadReason(TFeedListRead status, const QString &file)
{
    switch (status) {
    case TFeedListRead::NotRegular:
        return file + QStringLiteral(" не является обычным файлом");
    case TFeedListRead::TooLarge:
        // The number is filled in before the path is joined on, so a percent sign in the path is
        // not taken for a placeholder. The division gives whole megabytes: a limit of 2097152
        // bytes is shown as 2.
        return QStringLiteral("файл ") + file + QStringLiteral(" больше %1 МБ").arg(MaxFeedListBytes / (1024 * 1024));
    default:
        return QStringLiteral("нет доступа к файлу ") + file;
    }
}
} // namespace

void TfmRssEdit::LoadLines()
{
    // The lines as they stand, title, "=" and URL; the provider feed is not one of them.
    const QString file = AppState().FeedListFileName;
    TFeedListRead status = TFeedListRead::Ok;
    lwFeeds->addItems(ReadFeedListLines(file, status));
    lwFeeds->setCurrentRow(-1);
    // Must follow the row change: when that changes the current row, it emits currentRowChanged
    // and EnableDelete switches the button on.
    btDel->setEnabled(false);
    // A missing file is an empty list; one that is there but unread would be
    // replaced by nothing.
    if (status == TFeedListRead::Ok || status == TFeedListRead::Missing)
        return;
    // SaveAndClose tests this as well, since it is a public slot and can be called without the
    // disabled button.
    canSave_ = false;
    btOk->setEnabled(false);
    // With both fields disabled nothing can be typed, so the Add button stays off too.
    for (QWidget *w :
         {static_cast<QWidget *>(edRssName), static_cast<QWidget *>(edRssLink), static_cast<QWidget *>(lwFeeds)})
        w->setEnabled(false);
    // The parent window is used because this runs in the constructor, before the editor itself is
    // on screen.
    Dialogs().Message(parentWidget(), TDialogType::Warning, FeedListUnreadText.arg(UnreadReason(status, file)),
                      TDialogButtons::Ok);
}

// Returns the lines in list order, which is the order they are saved in.
QStringList TfmRssEdit::Lines() const
{
    QStringList lines;
    for (int i = 0; i < lwFeeds->count(); ++i)
        lines << lwFeeds->item(i)->text();
    return lines;
}

void TfmRssEdit::UpdateAddButton()
{
    btAdd->setEnabled(!edRssName->text().isEmpty() && !edRssLink->text().isEmpty());
}

void TfmRssEdit::AddFeed()
{
    // link.txt is Windows-1251: anything else would be stored as "?".
    for (QLineEdit *edit : {edRssName, edRssLink}) {
        // The name is checked before the link, and the first field with a bad character ends the
        // attempt. Its text is kept and it gets the focus, so the user can correct it.
        if (const QString bad = CharsOutsideCp1251(edit->text()); !bad.isEmpty()) {
            Dialogs().Message(this, TDialogType::Warning,
                              (edit == edRssName ? FeedNameBadCharsText : FeedLinkBadCharsText) + bad,
                              TDialogButtons::Ok);
            edit->setFocus();
            return;
        }
    }
    // Builds a line in the form the file uses. A minus in both fields, as the help text asks for a
    // separator, gives "-=-".
    lwFeeds->addItem(edRssName->text() + u'=' + edRssLink->text());
    edRssName->clear();
    edRssLink->clear();
}

void TfmRssEdit::EnableDelete()
{
    btDel->setEnabled(true);
}

void TfmRssEdit::DeleteSelected()
{
    const int row = lwFeeds->currentRow();
    // Qt keeps the current row and the selection apart: a row can be current without being
    // highlighted, and such a row is not deleted.
    if (row < 0 || !lwFeeds->item(row)->isSelected())
        return;
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lwFeeds->takeItem(row);
    // Qt would select the next line, and a second click would delete a line
    // nobody chose.
    lwFeeds->setCurrentRow(-1);
    lwFeeds->clearSelection();
    // Last, because the row change above runs EnableDelete through its signal.
    btDel->setEnabled(false);
}

void TfmRssEdit::SaveAndClose()
{
    if (!canSave_) {
        reject();
        return;
    }
    // An empty std::function throws when called, so an editor without a receiver just closes.
    if (OnSave)
        OnSave(AppState().FeedListFileName, Lines());
    accept();
}

// The feed editor "Редактор RSS лент": adds, separates and deletes the lines
// of link.txt; saves only on OK.
#pragma once

#include <QDialog>
#include <QStringList>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QLabel;

// Shown when link.txt is there but was not read; %1 says which file and why.
inline const QString FeedListUnreadText =
    QStringLiteral("Не удалось прочитать список лент: %1. Изменения не будут сохранены.");
// Followed by the characters that Windows-1251 cannot hold.
inline const QString FeedNameBadCharsText = QStringLiteral("Наименование содержит недопустимые символы: ");
inline const QString FeedLinkBadCharsText = QStringLiteral("Ссылка содержит недопустимые символы: ");

class TfmRssEdit : public QDialog {
    Q_OBJECT

public:
    explicit TfmRssEdit(QWidget *parent = nullptr);

    QLineEdit *edRssName = nullptr;
    QLineEdit *edRssLink = nullptr;
    QPushButton *btAdd = nullptr;
    QListWidget *lwFeeds = nullptr;
    QPushButton *btDel = nullptr;
    QLabel *lbHelp = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

    // What OK hands the lines to (the main window's SaveFeedList).
    std::function<void(const QString &fileName, const QStringList &lines)> OnSave;

    QStringList Lines() const;
    // False when link.txt is there but could not be read: OK saves nothing.
    bool CanSave() const { return canSave_; }

public slots:
    // Add only with both a name and a link.
    void UpdateAddButton();
    void AddFeed();
    void EnableDelete();
    void DeleteSelected();
    void SaveAndClose();

private:
    // The lines of link.txt as they stand.
    void LoadLines();
    bool canSave_ = true;
};

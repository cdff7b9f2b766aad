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
};

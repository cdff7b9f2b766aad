// The skin engine: three built-in style sheets plus *.qss files in the skins
// folder. Windows apply StyleSheet() whenever styleSheetChanged fires.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class TSkinEngine : public QObject {
    Q_OBJECT

public:
    static QStringList BuiltInNames();

    void SetSkinsFolder(const QString &folder);
    QString SkinsFolder() const { return folder_; }

    // Every available name, sorted.
    QStringList Names() const;
    // An unknown name falls back to the first built-in skin.
    void SetActiveSkin(const QString &name);
    QString ActiveSkin() const { return active_; }

    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // The style sheet to apply: empty while skinning is off.
    QString StyleSheet() const;

signals:
    void styleSheetChanged(const QString &styleSheet);

private:
    QString SheetOf(const QString &name) const;
    void Publish();

    QString folder_;
    QString active_;
    bool enabled_ = true;
    QString lastPublished_;
};

TSkinEngine &SkinEngine();

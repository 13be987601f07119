#pragma once

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class StorageService;

// The back end of the close-behaviour setting on the dashboard: the stored
// close action and whether the choice counts as made, read when the setting
// is made (at each unfolding), changed through its two operations.
class CloseBehaviour : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString closeAction READ closeAction NOTIFY changed)
    Q_PROPERTY(bool isSet READ isSet NOTIFY changed)
    // The last line of the setting.
    Q_PROPERTY(QString summary READ summary NOTIFY changed)

public:
    explicit CloseBehaviour(QObject *parent = nullptr); // the program's storage
    explicit CloseBehaviour(StorageService *storage, QObject *parent = nullptr);

    QString closeAction() const { return m_closeAction; }
    bool isSet() const { return m_isSet; }
    QString summary() const;

    // Stores the action and the mark that the choice is made (also for the
    // action already shown: that is how a user confirms it). Resolves to an
    // empty text, or the error's text.
    Q_INVOKABLE QCoro::QmlTask choose(const QString &action);
    // Clears the mark, so the next close asks again; the action stays.
    Q_INVOKABLE QCoro::QmlTask reset();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> _onActionChanged(QString action);
    QCoro::Task<> _onResetSetting();
    void _loadSettings();

    StorageService *m_storage;
    QString m_closeAction = QStringLiteral("minimize");
    bool m_isSet = false;
};

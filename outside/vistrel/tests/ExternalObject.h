// The object the tests' pages reach as window.external.
#pragma once

#include <QObject>
#include <QString>

class ExternalObject : public QObject
{
    Q_OBJECT
public:
    QString said; // what the page last passed to Say
    Q_INVOKABLE void Say(const QString& text) { said = text; }
};

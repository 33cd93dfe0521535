#pragma once

// Counts the paint events a widget receives, from construction on: a test that must show a
// repaint happened (or waits for one before checking what a repaint must not do) watches it.

#include <QEvent>
#include <QObject>
#include <QWidget>

class CPaintCounter : public QObject
{
public:
    explicit CPaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        Paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

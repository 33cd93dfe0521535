#pragma once

// One hex editor over the fake host, shown offscreen at a fixed size, with helpers that send it
// keys and mouse events the way the platform does.

#include "FakeHexHost.h"
#include "common/WindowWaits.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

class HexEditorFixture : public ::testing::Test
{
protected:
    // async: answers wait in the fake host until delivered.
    void MakeEditor(bool async, int addrBytes = 4, int itemSize = 1, int width = 700, int height = 260)
    {
        m_Editor = std::make_unique<CHexEditor>(nullptr, m_Host.Api(async), QStringLiteral("Memory 1"));
        m_Editor->SetAddressSize(addrBytes);
        m_Editor->SetItemSize(itemSize);
        m_Editor->resize(width, height);
        m_Editor->show();
        ASSERT_TRUE(WaitForWindowExposed(m_Editor.get()));
        QApplication::processEvents();
        m_Editor->TextView()->setFocus();
        m_Editor->Relayout();
        ASSERT_GT(m_Editor->BytesPerLine(), 0u);
        ASSERT_GT(m_Editor->VisibleRows(), 3);
    }
    QWidget *Viewport() const { return m_Editor->TextView()->viewport(); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(m_Editor->TextView(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(m_Editor->TextView(), &release);
    }
    void Mouse(QEvent::Type type, const QPoint &point, Qt::MouseButtons buttons)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, QPointF(point), Viewport()->mapToGlobal(QPointF(point)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(Viewport(), &event);
    }
    // Centre of a cell in viewport pixels.
    QPoint CellCentre(int row, int column) const { return m_Editor->CellRect(row, column).center(); }
    const HEX_LAYOUT &Layout() const { return m_Editor->GetLayout(); }

    CFakeHexHost m_Host;
    std::unique_ptr<CHexEditor> m_Editor;
};

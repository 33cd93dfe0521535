#pragma once

#include <QSpinBox>

// An integer spin box whose number text groups its digits with the user's decimal block
// separator (none, half space, space, comma, colon or underscore).
class CSpinBox : public QSpinBox
{
    Q_OBJECT

public:
    explicit CSpinBox(QWidget *parent = nullptr);

protected:
    QString textFromValue(int value) const override;
};

#pragma once
// The port list: a drop-down list that asks for a fresh list of ports each
// time it is about to open.

#include <QComboBox>

class TPortComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TPortComboBox(QWidget *parent = nullptr);
    void showPopup() override;

Q_SIGNALS:
    void PopupAboutToShow();
};

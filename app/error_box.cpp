/*
 * Shows a critical message box over the context's window, or one without a parent when the context
 * is null or no widget.
 */
#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

void ShowErrorBox(QObject* context, const QString& text) {
    auto* widget = qobject_cast<QWidget*>(context);
    QWidget* window = widget != nullptr ? widget->window() : nullptr;
    const QString title = window != nullptr ? window->windowTitle() : QApplication::applicationDisplayName();
    QMessageBox::critical(window, title, text);
}

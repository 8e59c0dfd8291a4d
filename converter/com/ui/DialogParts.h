// Small pieces every converter dialog builds itself from: the dialog font,
// controls placed in dialog units with their resource ids as object names,
// the preview failure message and the wait cursor.
#pragma once

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QString>

#include "ui/Widgets.h"

namespace qxfc_ui::parts {

inline QFont DialogFont() {
  QFont f = QApplication::font();
  f.setPointSize(9);
  return f;
}

template <class W>
W* Place(W* w, const QFont& font, int x, int y, int cx, int cy, int id) {
  w->setGeometry(DluRect(font, x, y, cx, cy));
  w->setObjectName(QString("id%1").arg(id));
  return w;
}

inline QLabel* Label(QWidget* parent, const QString& text, const QFont& font, int x, int y, int cx, int cy) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(DluRect(font, x, y, cx, cy));
  return l;
}

inline void FailedPreview(QWidget* parent) {
  QMessageBox::warning(parent, QString(), QStringLiteral("Failed Preview !"), QMessageBox::Ok);
}

// The wait cursor while a preview converts.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace qxfc_ui::parts

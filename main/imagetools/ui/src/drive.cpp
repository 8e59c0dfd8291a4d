#include "zen/imagetools/ui/drive.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

namespace zen::imagetools {

QWidget* FindControl(const QString& name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == name) return top;
    if (auto* w = top->findChild<QWidget*>(name)) return w;
  }
  return nullptr;
}

bool PressControl(const QString& name, QString* error) {
  auto* b = qobject_cast<QAbstractButton*>(FindControl(name));
  if (!b) {
    if (error) *error = "no button named " + name;
    return false;
  }
  b->click();
  return true;
}

bool SetControl(const QString& name, const QString& value, QString* error) {
  QWidget* w = FindControl(name);
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!w) return fail("no control named " + name);
  bool ok = true;
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    s->setValue(value.toInt(&ok));
  } else if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) {
    d->setValue(value.toDouble(&ok));
  } else if (auto* sl = qobject_cast<QAbstractSlider*>(w)) {
    sl->setValue(value.toInt(&ok));
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(value);
    emit e->textEdited(value);
    emit e->editingFinished();
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    const int i = value.toInt(&ok);
    if (ok && !c->isEditable())
      c->setCurrentIndex(i);
    else if (c->isEditable()) {
      c->setCurrentText(value);
      ok = true;
    } else {
      const int k = c->findText(value);
      ok = k >= 0;
      if (ok) c->setCurrentIndex(k);
    }
  } else if (auto* cb = qobject_cast<QCheckBox*>(w)) {
    cb->setChecked(value.toInt(&ok) != 0);
  } else if (qobject_cast<QGroupBox*>(w)) {
    auto* r = w->findChild<QRadioButton*>(name + "_" + value);
    if (!r) return fail("no item " + value + " in " + name);
    r->click();
  } else {
    return fail(name + " cannot be set");
  }
  return ok ? true : fail("not a value for " + name + ": " + value);
}

QImage GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->geometry().size() : QSize(1280, 800);
  QImage out(size, QImage::Format_RGB32);
  out.fill(QColor(40, 40, 48));
  QPainter p(&out);
  // Owners first: the main window under its owned windows.
  QList<QWidget*> tops;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && !t->parentWidget()) tops.append(t);
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->isVisible() && t->parentWidget() && t->isWindow()) tops.append(t);
  // Stay-on-top windows (the tag picker) over all others.
  std::stable_partition(tops.begin(), tops.end(),
                        [](QWidget* t) { return !(t->windowFlags() & Qt::WindowStaysOnTopHint); });
  for (QWidget* t : tops) p.drawPixmap(t->geometry().topLeft(), t->grab());
  return out;
}

}  // namespace zen::imagetools

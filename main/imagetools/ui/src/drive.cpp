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
#include <QMainWindow>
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

namespace {

// The window that owns `w` (the window of its parent widget), or none.
QWidget* Owner(const QWidget* w) {
  return w->parentWidget() ? w->parentWidget()->window() : nullptr;
}

bool OwnedBy(const QWidget* w, const QWidget* owner) {
  for (const QWidget* o = w; o; o = Owner(o))
    if (o == owner) return true;
  return false;
}

// The windows under `w` (itself first, hidden ones included) in the order of
// their parents' children: creation order, changed by raise(). Every owned
// window comes after its owner.
void CollectWindows(QWidget* w, QList<QWidget*>& out) {
  if (w->isWindow()) out.append(w);
  for (QObject* c : w->children())
    if (auto* cw = qobject_cast<QWidget*>(c)) CollectWindows(cw, out);
}

}  // namespace

QImage GrabScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->geometry().size() : QSize(1280, 800);
  QImage out(size, QImage::Format_RGB32);
  out.fill(QColor(40, 40, 48));
  QPainter p(&out);
  // Stacked as a window manager stacks them: an owned window over its owner
  // however deep the chain (a dialog of a video window over that window, not
  // only over the main window), the modal dialog that is up and its own
  // windows over the rest, and stay-on-top windows (the tag picker, with what
  // they own) over all others.
  // Of the windows that have no owner, main windows go under the others.
  QList<QWidget*> roots;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (!t->parentWidget()) roots.append(t);
  std::stable_partition(roots.begin(), roots.end(), [](QWidget* t) { return qobject_cast<QMainWindow*>(t) != nullptr; });
  QList<QWidget*> all;
  for (QWidget* t : roots) CollectWindows(t, all);
  QList<QWidget*> tops;
  for (QWidget* t : all)
    if (t->isVisible()) tops.append(t);
  const QWidget* modal = QApplication::activeModalWidget();
  auto layer = [modal](const QWidget* t) {
    for (const QWidget* o = t; o; o = Owner(o))
      if (o->windowFlags() & Qt::WindowStaysOnTopHint) return 2;
    return modal && OwnedBy(t, modal) ? 1 : 0;
  };
  std::stable_sort(tops.begin(), tops.end(), [&](QWidget* a, QWidget* b) { return layer(a) < layer(b); });
  for (QWidget* t : tops) p.drawPixmap(t->geometry().topLeft(), t->grab());
  return out;
}

}  // namespace zen::imagetools

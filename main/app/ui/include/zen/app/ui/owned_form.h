// Owned windows: top-level windows whose parent is the main window, so they
// stay above it and minimise with it. The owner keeps them in creation order.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

namespace zen::app {

class OwnerForm : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
  ~OwnerForm() override { owned_.clear(); }
  void addOwned(QWidget* w) { owned_.append(w); }
  void removeOwned(QWidget* w) { owned_.removeOne(w); }
  const QList<QPointer<QWidget>>& owned() const { return owned_; }

 private:
  QList<QPointer<QWidget>> owned_;
};

// The owner as an OwnerForm; raises "Owner of TOwnedFrom must be TOwnerForm"
// for anything else, before a window is made.
OwnerForm* RequireOwnerForm(QWidget* owner);

}  // namespace zen::app

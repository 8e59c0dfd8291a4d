// "Burn CD/DVD", "Device Capabilities" and "Import Session": thin windows
// over CdBurnCore.
#pragma once

#include <QDialog>
#include <QTimer>

#include "zen/channels/cd_burn.h"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;

namespace zen::channels {

class TCDBurnForm : public QDialog {
  Q_OBJECT
 public:
  TCDBurnForm(burn::DiscBurner* burner, shell::UiServices& ui, QWidget* parent = nullptr);
  CdBurnCore core;

  // The controls, named as on the form (tests reach them).
  QComboBox* ComboBoxEx1 = nullptr;
  QComboBox* cbSpeed = nullptr;
  QPushButton *bCaps = nullptr, *bAdvance = nullptr, *bBurn = nullptr, *BitBtn1 = nullptr,
              *bQErase = nullptr, *bCErase = nullptr, *bLoad = nullptr, *bEject = nullptr,
              *bClose = nullptr;
  QPushButton *newCDfolder = nullptr, *BitBtn4 = nullptr, *BitBtn2 = nullptr, *ClearProjbut = nullptr;
  QLabel *ProgressStatic = nullptr, *AvailableDiskSpaceST = nullptr, *sizest = nullptr;
  QTreeView *ShellTreeView1 = nullptr, *ShellListView1 = nullptr;
  QTreeWidget *CDTreeView = nullptr, *ListView1 = nullptr;
  QProgressBar *Gauge1 = nullptr, *pBuf = nullptr, *pHBuf = nullptr;
  QTimer Timer1;

  // The disc folder of the selected tree node ("/" for the root).
  QString selectedFolder() const;
  void addLocal(const QStringList& paths);
  void deleteFiles();
  void refresh();
  void rebuildTree();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void showEvent(QShowEvent* e) override;

 private:
  void listFolder();
  void fillNode(QTreeWidgetItem* node, const QString& path);
  void importSession();
  QFileSystemModel *dirs_ = nullptr, *files_ = nullptr;
  bool shown_ = false;
  int shownVersion_ = 0;  // the core's projectVersion the tree and list show
};

class TCDCapsFrm : public QDialog {
 public:
  TCDCapsFrm(const std::string& deviceName, const burn::DriveCaps& caps, NumberSeparators sep,
             QWidget* parent = nullptr);
};

// "Import Session": the list index chosen, -1 for none.
class ImportSessionDialog : public QDialog {
 public:
  ImportSessionDialog(const CdBurnCore::SessionInfo& info, QWidget* parent = nullptr);
  QListWidget* sessions = nullptr;
  int chosen() const;
};

// The user's locale separators.
NumberSeparators LocaleSeparators();

}  // namespace zen::channels

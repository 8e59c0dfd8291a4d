// The MME toolbar, the "MME Information" dialog, the photo chooser and the
// "MII Video Data Set" dialog.
#pragma once

#include <QDialog>
#include <QToolBar>

#include <functional>
#include <string>
#include <vector>

#include "zen/datasets/movie_set.h"
#include "zen/datasets/report.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace zen::datasets {

class MmeToolbar : public QToolBar {
  Q_OBJECT
 public:
  explicit MmeToolbar(QWidget* parent);
  QComboBox* reportBox() const { return box_; }
  // The commands; the main window sets them.
  std::function<void()> openReport, closeReport, openMovies, openChannels, openPhoto, showInfo;
  // The report names, in report-list order; refilled whenever the toolbar is
  // shown, so open reports stay reachable.
  std::function<std::vector<std::string>()> reportNames;
  void refill(int select);
  int selected() const;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QComboBox* box_;
};

class MmeInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MmeInfoDialog(QWidget* parent);
  void ShowReport(const TMMEReport& report);
  QString box(const QString& caption) const;
  QComboBox* objectBox() const { return objects_; }

 private:
  void showObject(int k);
  const TMMEReport* report_ = nullptr;
  std::vector<std::pair<QString, QLineEdit*>> boxes_;
  QComboBox* objects_;
};

class PhotoChooser : public QDialog {
  Q_OBJECT
 public:
  // `open` opens one photograph (the program's OpenMedia).
  PhotoChooser(std::function<int(const std::string&)> open, std::function<void(const std::string&)> error,
               QWidget* parent);
  int LoadPhotos(const std::string& photoListPath, Diagnostics& diag);
  void ShowThumbnails();
  void Load();
  QListWidget* checkList() const { return list_; }
  QListWidget* thumbnails() const { return thumbs_; }
  QString detail(const QString& caption) const;
  const std::vector<PhotoRec>& photos() const { return photos_; }

 private:
  void showDetails(int k);
  std::function<int(const std::string&)> open_;
  std::function<void(const std::string&)> error_;
  std::string path_;
  std::vector<PhotoRec> photos_;
  std::vector<std::pair<QString, QLineEdit*>> details_;
  QListWidget* list_;
  QListWidget* thumbs_;
  QLabel* status_;
};

class MiiDialog : public QDialog {
  Q_OBJECT
 public:
  explicit MiiDialog(QWidget* parent);
  MiiDialogModel& model() { return model_; }
  int LoadMIIFile(const std::string& path, Diagnostics& diag);
  void showSelected(int index);
  QListWidget* viewList() const { return list_; }
  QLabel* previewImage() const { return preview_; }
  QString box(const QString& caption) const;

 private:
  MiiDialogModel model_;
  std::vector<std::pair<QString, QLineEdit*>> boxes_;
  QListWidget* list_;
  QLabel* preview_;
};

// BGR picture to a pixmap.
QPixmap PixmapOf(const cv::Mat& bgr);

}  // namespace zen::datasets

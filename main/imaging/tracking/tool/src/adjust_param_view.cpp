#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <opencv2/imgproc.hpp>

#include "zen/tracking/tool/auto_track_view.h"

namespace zen::tracking::tool {

namespace {

constexpr int kViewW = 320, kViewH = 320;

QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  return s;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  return c;
}

// Paints the form's view: the working bitmap enlarged, then the overlay.
class AdjustView : public QWidget {
 public:
  AdjustView(TAdjustParamForm& f, QWidget* parent) : QWidget(parent), f_(f) {
    setObjectName("ImageView");
    setFixedSize(kViewW, kViewH);
  }
  QImage render() const {
    cv::Mat out(kViewH, kViewW, CV_8UC3, cv::Scalar(64, 64, 64));
    const cv::Mat& src = f_.working();
    const double z = f_.zoom() > 0 ? f_.zoom() : 1;
    if (!src.empty() && src.type() == CV_8UC3)
      for (int y = 0; y < out.rows; ++y) {
        const int sy = f_.scrollY() + static_cast<int>(y / z);
        auto* row = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < out.cols; ++x) {
          const int sx = f_.scrollX() + static_cast<int>(x / z);
          if (sx >= 0 && sy >= 0 && sx < src.cols && sy < src.rows) row[x] = src.at<cv::Vec3b>(sy, sx);
        }
      }
    const AdjustOverlay o = f_.Overlay();
    const auto at = [&](double x, double y) {
      return cv::Point(static_cast<int>(std::lround((x - f_.scrollX()) * z)),
                       static_cast<int>(std::lround((y - f_.scrollY()) * z)));
    };
    const auto box = [&](const cv::Rect2d& r, const cv::Scalar& c) {
      cv::rectangle(out, at(r.x, r.y), at(r.x + r.width, r.y + r.height), c);
    };
    box(o.searchBox, cv::Scalar(255, 255, 0));    // aqua
    box(o.templateBox, cv::Scalar(255, 0, 255));  // fuchsia
    const cv::Point c = at(o.point.x, o.point.y);
    cv::line(out, c + cv::Point(-5, -5), c + cv::Point(5, 5), cv::Scalar(255, 0, 0));
    cv::line(out, c + cv::Point(-5, 5), c + cv::Point(5, -5), cv::Scalar(255, 0, 0));
    if (o.circleDiameter > 0)
      cv::circle(out, c, static_cast<int>(std::lround(o.circleDiameter * z / 2)), cv::Scalar(0, 0, 255));
    if (o.spotFound) {
      const cv::Point s = at(o.spot.x, o.spot.y);
      cv::line(out, s + cv::Point(-6, 0), s + cv::Point(6, 0), cv::Scalar::all(255));
      cv::line(out, s + cv::Point(0, -6), s + cv::Point(0, 6), cv::Scalar::all(255));
    }
    return QImage(out.data, out.cols, out.rows, static_cast<qsizetype>(out.step), QImage::Format_BGR888).copy();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(0, 0, render());
  }

 private:
  TAdjustParamForm& f_;
};

}  // namespace

TAdjustParamFormView::TAdjustParamFormView(TAdjustParamForm& form, QWidget* parent) : QDialog(parent), form_(form) {
  setObjectName("TAdjustParamForm");
  setWindowTitle("Adjust Parameter");
  build();
  sync();
}

QImage TAdjustParamFormView::renderView() const { return static_cast<AdjustView*>(view_)->render(); }

void TAdjustParamFormView::build() {
  auto* lay = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  view_ = new AdjustView(form_, this);
  left->addWidget(view_);
  auto* zoomRow = new QHBoxLayout;
  auto* zin = new QToolButton(this);
  zin->setText("Zoom In");
  auto* zout = new QToolButton(this);
  zout->setText("Zoom Out");
  auto* centre = new QToolButton(this);
  centre->setText("Centre");
  zoom_ = new QComboBox(this);
  zoom_->setObjectName("ZoomCombo");
  zoom_->addItems({"100 %", "200 %", "400 %", "800 %", "1600 %", "3200 %"});
  connect(zin, &QToolButton::clicked, this, [this] {
    form_.ZoomIn();
    sync();
  });
  connect(zout, &QToolButton::clicked, this, [this] {
    form_.ZoomOut();
    sync();
  });
  connect(centre, &QToolButton::clicked, this, [this] {
    form_.CentreView();
    sync();
  });
  connect(zoom_, &QComboBox::activated, this, [this](int i) {
    form_.ChooseZoom(i);
    sync();
  });
  for (QWidget* w : {static_cast<QWidget*>(zin), static_cast<QWidget*>(zout), static_cast<QWidget*>(centre),
                     static_cast<QWidget*>(zoom_)})
    zoomRow->addWidget(w);
  left->addLayout(zoomRow);
  lay->addLayout(left);

  auto* right = new QVBoxLayout;
  auto* general = new QGroupBox("Template", this);
  auto* gf = new QFormLayout(general);
  name_ = new QLineEdit(general);
  name_->setObjectName("NameEdit");
  tx_ = Spin(general, "TemplateX", 3, 999);
  ty_ = Spin(general, "TemplateY", 3, 999);
  square_ = Check(general, "ForceSquare", "Force Square");
  update_ = new QRadioButton("Update", general);
  useFirst_ = new QRadioButton("Use First", general);
  freq_ = Spin(general, "UpdateFrequency", 1, 1000);
  area_ = Spin(general, "SearchArea", 100, 999);
  predict_ = Check(general, "Predictive", "Predictive Search");
  dynamic_ = Check(general, "Dynamic", "Dynamic Search");
  thr_ = Spin(general, "Threshold", 1, 100);
  gf->addRow("Name", name_);
  gf->addRow("Width", tx_);
  gf->addRow("Height", ty_);
  gf->addRow(square_);
  auto* upd = new QHBoxLayout;
  upd->addWidget(update_);
  upd->addWidget(useFirst_);
  gf->addRow(upd);
  gf->addRow("Update every", freq_);
  gf->addRow("Search Area %", area_);
  gf->addRow(predict_);
  gf->addRow(dynamic_);
  gf->addRow("Threshold %", thr_);
  right->addWidget(general);

  spot_ = new QGroupBox("Spot", this);
  spot_->setObjectName("TSpotFrame");
  auto* sf = new QFormLayout(spot_);
  thrDyn_ = Check(spot_, "ThrDynamic", "Adaptive threshold");
  thrPercent_ = Spin(spot_, "ThrPercent", 0, 100);
  thrMin_ = Spin(spot_, "ThrMin", 0, 255);
  thrMax_ = Spin(spot_, "ThrMax", 0, 255);
  cog_ = Check(spot_, "COGWeighted", "Weighted centre of gravity");
  sf->addRow(thrDyn_);
  sf->addRow("Percent", thrPercent_);
  sf->addRow("Min", thrMin_);
  sf->addRow("Max", thrMax_);
  sf->addRow(cog_);
  right->addWidget(spot_);

  quad_ = new QGroupBox("Quadrant", this);
  quad_->setObjectName("TQuadFrame");
  auto* qf = new QFormLayout(quad_);
  qcentre_ = Spin(quad_, "CentringPercent", 10, 100);
  move_ = Spin(quad_, "MaxCentreMove", 0, 999);
  qf->addRow("Centring circle %", qcentre_);
  qf->addRow("Max centre move", move_);
  right->addWidget(quad_);

  corr_ = new QGroupBox("Correlation", this);
  corr_->setObjectName("TCorrelationFrame");
  auto* cl = new QVBoxLayout(corr_);
  cl->addWidget(new QLabel("Normalised cross-correlation of the template", corr_));
  right->addWidget(corr_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  right->addStretch();
  right->addWidget(buttons);
  lay->addLayout(right);

  const auto edited = [this] {
    if (!syncing_) takeControls();
  };
  for (QSpinBox* s : {tx_, ty_, freq_, area_, thr_, thrPercent_, thrMin_, thrMax_, qcentre_, move_})
    connect(s, &QSpinBox::valueChanged, this, edited);
  for (QCheckBox* c : {square_, predict_, dynamic_, thrDyn_, cog_}) connect(c, &QCheckBox::toggled, this, edited);
  connect(update_, &QRadioButton::toggled, this, edited);
  connect(name_, &QLineEdit::textEdited, this, edited);
}

void TAdjustParamFormView::takeControls() {
  AdjustParamValues& v = form_.values;
  v.name = name_->text().toStdString();
  if (tx_->value() != v.templateX) form_.SetTemplateX(tx_->value());
  else if (ty_->value() != v.templateY) form_.SetTemplateY(ty_->value());
  form_.SetForceSquare(square_->isChecked());
  v.updateManual = update_->isChecked();
  v.updateFrequency = freq_->value();
  v.searchArea = area_->value();
  v.predictive = predict_->isChecked();
  v.dynamic = dynamic_->isChecked();
  v.threshold = thr_->value();
  v.thrDynamic = thrDyn_->isChecked();
  v.thrPercent = thrPercent_->value();
  v.thrMin = thrMin_->value();
  v.thrMax = thrMax_->value();
  v.cogWeighted = cog_->isChecked();
  v.qcentre = qcentre_->value();
  v.centreMove = move_->value();
  form_.Preview();
  sync();
}

void TAdjustParamFormView::sync() {
  syncing_ = true;
  const AdjustParamValues& v = form_.values;
  name_->setText(QString::fromStdString(v.name));
  tx_->setValue(v.templateX);
  ty_->setValue(v.templateY);
  square_->setChecked(v.forceSquare);
  update_->setChecked(v.updateManual);
  useFirst_->setChecked(!v.updateManual);
  freq_->setValue(v.updateFrequency);
  area_->setValue(v.searchArea);
  predict_->setChecked(v.predictive);
  dynamic_->setChecked(v.dynamic);
  thr_->setValue(v.threshold);
  thrDyn_->setChecked(v.thrDynamic);
  thrPercent_->setValue(v.thrPercent);
  thrMin_->setValue(v.thrMin);
  thrMax_->setValue(v.thrMax);
  cog_->setChecked(v.cogWeighted);
  qcentre_->setValue(v.qcentre);
  move_->setValue(v.centreMove);
  spot_->setVisible(form_.kind() == 1 || form_.kind() == 2);
  quad_->setVisible(form_.kind() == 0);
  corr_->setVisible(form_.kind() == 3);
  int zi = 0;
  while (zi < 5 && (1 << zi) < form_.zoom()) ++zi;
  zoom_->setCurrentIndex(zi);
  view_->update();
  syncing_ = false;
}

bool EditPointParameters(TTrackingPoint& p, const cv::Mat& bitmap, QWidget* parent) {
  TAdjustParamForm form(p.TargetType, p, bitmap, kViewW, kViewH);
  form.LoadFromPoint();
  form.Preview();
  form.CentreView();
  TAdjustParamFormView dlg(form, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  form.ApplyTo(p);
  return true;
}

}  // namespace zen::tracking::tool

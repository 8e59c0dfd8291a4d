/*
 * Builds the dialog that edits a tracking point's parameters beside an enlarged picture of the
 * bitmap. The form object holds the values, the zoom and the scroll position, and the widgets
 * mirror it. An edit is copied from the controls into the form, the form makes a new preview, and
 * the controls and picture are refreshed from the form, with a flag that keeps this refresh from
 * counting as another edit. EditPointParameters runs the dialog modally over a form of its own and
 * applies the result to the point only after OK.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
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

// Used both for the widget's fixed size and for the view size given to the form, so that what the
// form centres or stretches matches what is painted.
constexpr int kViewW = 320, kViewH = 320;

// QSpinBox clamps to this range: a form value outside it shows as the nearest limit, and the next
// edit of any control carries that limit back into the form.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, int step) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  s->setSingleStep(step);
  return s;
}

// Qt makes radio buttons with the same parent exclude each other, so the parent passed here
// decides the group. The threshold pair and the centre of gravity pair sit in separate boxes for
// that reason and do not clear each other.
QRadioButton* Radio(QWidget* parent, const char* name, const char* text) {
  auto* r = new QRadioButton(text, parent);
  r->setObjectName(name);
  return r;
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
  // Walks over the view's pixels and fetches the source pixel for each, so enlarging leaves no
  // holes. With zoom 4 and scrollX 10, view columns 4 to 7 all show source column 11.
  QImage render() const {
    cv::Mat out(kViewH, kViewW, CV_8UC3, cv::Scalar(64, 64, 64));
    const cv::Mat& src = f_.working();
    // A zoom of zero or less would break the divisions below, so it counts as 1.
    const double z = f_.zoom() > 0 ? f_.zoom() : 1;
    // The copy reads three bytes per pixel; a bitmap of another type leaves the grey ground, and
    // the overlay is still drawn.
    if (!src.empty() && src.type() == CV_8UC3)
      for (int y = 0; y < out.rows; ++y) {
        const int sy = f_.scrollY() + static_cast<int>(y / z);
        auto* row = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < out.cols; ++x) {
          const int sx = f_.scrollX() + static_cast<int>(x / z);
          // View pixels that fall outside the bitmap keep the grey fill.
          if (sx >= 0 && sy >= 0 && sx < src.cols && sy < src.rows) row[x] = src.at<cv::Vec3b>(sy, sx);
        }
      }
    const AdjustOverlay o = f_.Overlay();
    // The way back, from bitmap to view coordinates: with scroll 10 and zoom 4, x = 12.5 lands on
    // view column 10.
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
    // A blue X with arms of 10 pixels.
    cv::line(out, c + cv::Point(-10, -10), c + cv::Point(10, 10), cv::Scalar(255, 0, 0));
    cv::line(out, c + cv::Point(-10, 10), c + cv::Point(10, -10), cv::Scalar(255, 0, 0));
    // The diameter is in bitmap pixels, so it is scaled and then halved for OpenCV's radius: 9 at
    // zoom 4 gives 18.
    if (o.circleDiameter > 0)
      cv::circle(out, c, static_cast<int>(std::lround(o.circleDiameter * z / 2)), cv::Scalar(0, 0, 255));
    if (o.spotFound) {
      const cv::Point s = at(o.spot.x, o.spot.y);
      // The found centre: a white plus with arms of 4 pixels.
      cv::line(out, s + cv::Point(-4, 0), s + cv::Point(4, 0), cv::Scalar::all(255));
      cv::line(out, s + cv::Point(0, -4), s + cv::Point(0, 4), cv::Scalar::all(255));
    }
    // The QImage only wraps the pixels of out, which are freed on return; copy() gives the result
    // its own.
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
  // sync() writes to the controls that build() creates, so the order is fixed.
  build();
  sync();
}

// view_ is declared as a plain QWidget because AdjustView is local to this file. The cast holds as
// long as build() puts nothing else there.
QImage TAdjustParamFormView::renderView() const { return static_cast<AdjustView*>(view_)->render(); }

void TAdjustParamFormView::build() {
  auto* lay = new QHBoxLayout(this);
  // A layout made without a parent is owned by nobody until addLayout() hands it to another one,
  // as happens below for both columns and the rows.
  auto* left = new QVBoxLayout;
  view_ = new AdjustView(form_, this);
  left->addWidget(view_);
  auto* zoomRow = new QHBoxLayout;
  auto* zin = new QToolButton(this);
  zin->setObjectName("ZoomInBut");
  zin->setText("Zoom In");
  auto* zout = new QToolButton(this);
  zout->setObjectName("ZoomOutBut");
  zout->setText("Zoom Out");
  // The zoom box shows the zoom's own text ("1600 %" after a zoom button),
  // which need not be one of its entries.
  zoom_ = new QComboBox(this);
  zoom_->setObjectName("zoompercent");
  zoom_->setEditable(true);
  zoom_->setInsertPolicy(QComboBox::NoInsert);
  // Editable only so that it can show any text; read-only so that the user can choose an entry but
  // not type one.
  zoom_->lineEdit()->setReadOnly(true);
  zoom_->addItems({"100%", "200%", "400%", "800%", "1600%", "3200%"});
  // Two hidden buttons: the frame stretched into the view, and 100 %.
  auto* stretch = new QToolButton(this);
  stretch->setObjectName("StretchViewBut");
  stretch->setText("Stretch");
  stretch->hide();
  auto* actual = new QToolButton(this);
  actual->setObjectName("ActualSizeBut");
  actual->setText("100%");
  actual->hide();
  connect(zin, &QToolButton::clicked, this, [this] {
    form_.ZoomIn();
    sync();
  });
  connect(zout, &QToolButton::clicked, this, [this] {
    form_.ZoomOut();
    sync();
  });
  // activated comes from the user's choice alone, so the text set by sync() does not return here.
  // The entry's index is what the form receives, so the order of the list matters.
  connect(zoom_, &QComboBox::activated, this, [this](int i) {
    form_.ChooseZoom(i);
    sync();
  });
  connect(stretch, &QToolButton::clicked, this, [this] {
    form_.StretchToFit();
    sync();
  });
  connect(actual, &QToolButton::clicked, this, [this] {
    form_.ActualSize();
    sync();
  });
  // Hidden buttons take no room in the row but still answer click() from code.
  for (QWidget* w : std::initializer_list<QWidget*>{zin, zout, zoom_, stretch, actual}) zoomRow->addWidget(w);
  left->addLayout(zoomRow);
  left->addStretch();
  lay->addLayout(left);

  auto* right = new QVBoxLayout;
  name_ = new QLineEdit(this);
  name_->setObjectName("PointNameEdit");
  name_->setReadOnly(true);
  right->addWidget(name_);

  auto* templ = new QGroupBox("Template", this);
  auto* tl = new QGridLayout(templ);
  // Steps of 2 from 3 stay on odd sizes, 3, 5, 7; a typed number is not held to that here.
  tx_ = Spin(templ, "TemplateSpinX", 3, 999, 2);
  ty_ = Spin(templ, "TemplateSpinY", 3, 999, 2);
  square_ = Check(templ, "ForceSquareCheck", "Force square");
  tl->addWidget(new QLabel("X", templ), 0, 0);
  tl->addWidget(tx_, 0, 1);
  tl->addWidget(new QLabel("Y", templ), 0, 2);
  tl->addWidget(ty_, 0, 3);
  tl->addWidget(square_, 1, 0, 1, 4);
  right->addWidget(templ);

  auto* upd = new QGroupBox("Template Update", this);
  auto* ul = new QGridLayout(upd);
  update_ = Radio(upd, "ManualUpdateRadio", "Update");
  freq_ = Spin(upd, "UpdateFrequencySpin", 1, 1000, 1);
  useFirst_ = Radio(upd, "NoneUpdateRadio", "Use First");
  ul->addWidget(update_, 0, 0);
  ul->addWidget(freq_, 0, 1);
  ul->addWidget(new QLabel("frames", upd), 0, 2);
  ul->addWidget(useFirst_, 1, 0, 1, 3);
  right->addWidget(upd);

  auto* search = new QGroupBox("Search Area", this);
  auto* sl = new QGridLayout(search);
  area_ = Spin(search, "SearchAreaSizeSpin", 100, 999, 5);
  predict_ = Check(search, "PredSearchCheck", "Predictive Search");
  dynamic_ = Check(search, "DynamicCheck", "Dynamic Search Area");
  sl->addWidget(area_, 0, 0);
  sl->addWidget(new QLabel("% of Template Size", search), 0, 1);
  sl->addWidget(predict_, 1, 0, 1, 2);
  sl->addWidget(dynamic_, 2, 0, 1, 2);
  right->addWidget(search);

  auto* thrRow = new QHBoxLayout;
  thr_ = Spin(this, "ThreshholdSpin", 1, 100, 5);
  thrRow->addWidget(new QLabel("Threshold Limit", this));
  thrRow->addWidget(thr_);
  thrRow->addWidget(new QLabel("%", this));
  thrRow->addStretch();
  right->addLayout(thrRow);

  // The lower right panel: the frame of the point's target type.
  spot_ = new QGroupBox("Light/Dark Spot Parameter", this);
  spot_->setObjectName("TSpotFrame");
  auto* spl = new QVBoxLayout(spot_);
  auto* thrGroup = new QGroupBox("Threshold", spot_);
  auto* tg = new QGridLayout(thrGroup);
  thrDyn_ = Radio(thrGroup, "ThrDynamicRadio", "Adaptive (Relative )");
  thrPercent_ = Spin(thrGroup, "ThrPercentSpin", 0, 100, 2);
  thrStatic_ = Radio(thrGroup, "ThrStaticRadio", "Fixed  (Absolute intensity range)");
  thrMin_ = Spin(thrGroup, "ThrMinSpin", 0, 255, 5);
  thrMax_ = Spin(thrGroup, "ThrMaxSpin", 0, 255, 5);
  tg->addWidget(thrDyn_, 0, 0, 1, 3);
  tg->addWidget(thrPercent_, 1, 0);
  tg->addWidget(new QLabel("% of Max/Min intensity of current template", thrGroup), 1, 1, 1, 2);
  tg->addWidget(thrStatic_, 2, 0, 1, 3);
  tg->addWidget(thrMin_, 3, 0);
  tg->addWidget(new QLabel("-", thrGroup), 3, 1);
  tg->addWidget(thrMax_, 3, 2);
  spl->addWidget(thrGroup);
  auto* cogGroup = new QGroupBox("Center of Gravity Calculation Method", spot_);
  auto* cg = new QVBoxLayout(cogGroup);
  cogNormal_ = Radio(cogGroup, "COGNormalRadio", "normal");
  cogWeighted_ = Radio(cogGroup, "COGWeightedRadio", "weighted with intensity");
  cg->addWidget(cogNormal_);
  cg->addWidget(cogWeighted_);
  spl->addWidget(cogGroup);
  right->addWidget(spot_);

  quad_ = new QGroupBox("Quadrant Centering", this);
  quad_->setObjectName("TQuadFrame");
  auto* ql = new QGridLayout(quad_);
  qcentre_ = Spin(quad_, "QcentreSpin", 10, 100, 5);
  move_ = Spin(quad_, "CentreMoveSpin", 0, 999, 5);
  ql->addWidget(new QLabel("Centering Circle diameter", quad_), 0, 0);
  ql->addWidget(qcentre_, 0, 1);
  ql->addWidget(new QLabel("% of Template Size", quad_), 0, 2);
  ql->addWidget(new QLabel("Max Center Movement", quad_), 1, 0);
  ql->addWidget(move_, 1, 1);
  ql->addWidget(new QLabel("pixel", quad_), 1, 2);
  right->addWidget(quad_);

  // Correlation points have nothing of their own to set.
  corr_ = new QGroupBox(this);
  corr_->setObjectName("TCorrelationFrame");
  corr_->setFlat(true);
  right->addWidget(corr_);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
  ok->setObjectName("OKBut");
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole)->setObjectName("CancelBut");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  right->addStretch();
  right->addWidget(buttons);
  lay->addLayout(right);

  // Connected after all ranges are set: a minimum above zero moves a new spin box off 0 and emits
  // valueChanged, which would run takeControls() on a half-built dialog.
  const auto edited = [this] {
    if (!syncing_) takeControls();
  };
  for (QSpinBox* s : {tx_, ty_, freq_, area_, thr_, thrPercent_, thrMin_, thrMax_, qcentre_, move_})
    connect(s, &QSpinBox::valueChanged, this, edited);
  for (QCheckBox* c : {square_, predict_, dynamic_}) connect(c, &QCheckBox::toggled, this, edited);
  // One button of each pair is enough, since choosing either toggles both; connecting the two
  // would take every choice twice.
  for (QRadioButton* r : {update_, thrDyn_, cogNormal_}) connect(r, &QRadioButton::toggled, this, edited);
}

// Copies all controls into the form after any edit, whichever control sent the signal, then
// refreshes the preview and the dialog.
void TAdjustParamFormView::takeControls() {
  AdjustParamValues& v = form_.values;
  // One edit changes one size box. With the else, anything SetTemplateX() did to the other size is
  // not overwritten by the old number still standing in the Y box.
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
  v.cogWeighted = cogWeighted_->isChecked();
  v.qcentre = qcentre_->value();
  v.centreMove = move_->value();
  // Preview first, so that the repaint asked for by sync() shows the new values; sync() then
  // brings values the form has adjusted back into the controls.
  form_.Preview();
  sync();
}

void TAdjustParamFormView::sync() {
  // The setters below emit the same signals as the user. Without the flag the first changed box
  // would run takeControls() while later controls still hold old numbers, and those would
  // overwrite the form.
  syncing_ = true;
  const AdjustParamValues& v = form_.values;
  name_->setText(QString::fromStdString(v.name));
  tx_->setValue(v.templateX);
  ty_->setValue(v.templateY);
  square_->setChecked(v.forceSquare);
  update_->setChecked(v.updateManual);
  // Both radios of a pair are set because Qt refuses to uncheck the checked button of an exclusive
  // group; the mark moves only when its partner is checked.
  useFirst_->setChecked(!v.updateManual);
  freq_->setValue(v.updateFrequency);
  area_->setValue(v.searchArea);
  predict_->setChecked(v.predictive);
  dynamic_->setChecked(v.dynamic);
  thr_->setValue(v.threshold);
  thrDyn_->setChecked(v.thrDynamic);
  thrStatic_->setChecked(!v.thrDynamic);
  thrPercent_->setValue(v.thrPercent);
  thrMin_->setValue(v.thrMin);
  thrMax_->setValue(v.thrMax);
  cogNormal_->setChecked(!v.cogWeighted);
  cogWeighted_->setChecked(v.cogWeighted);
  qcentre_->setValue(v.qcentre);
  move_->setValue(v.centreMove);
  // Kinds 1 and 2 show the spot settings, 0 the quadrant settings and 3 the empty correlation box;
  // any other kind hides all three.
  spot_->setVisible(form_.kind() == 1 || form_.kind() == 2);
  quad_->setVisible(form_.kind() == 0);
  corr_->setVisible(form_.kind() == 3);
  zoom_->setEditText(QString::fromStdString(form_.zoomText()));
  view_->update();
  syncing_ = false;
}

// The form is filled, previewed and centred before the dialog exists, because the dialog's
// constructor already copies it into the controls. It is declared before dlg and so outlives it,
// as the dialog keeps a reference. Cancel or closing the window returns before ApplyTo().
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

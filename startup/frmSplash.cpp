#include "startup/frmSplash.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "startup/version.h"

namespace {
// Has no parent widget to delete it: unload() does, and null means that no window exists.
frmSplash* g_splash = nullptr;

// A band that fades from the product's red through dark grey to black.
class GradientBand : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The gradient is laid over the current rect at each paint, so it spans whatever width the
  // layout gives the band.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().topRight());
    g.setColorAt(0.0, QColor(0xC0, 0, 0));
    g.setColorAt(0.55, QColor(0x40, 0x40, 0x40));
    g.setColorAt(1.0, Qt::black);
    p.fillRect(rect(), g);
  }
};
}  // namespace

QPixmap frmSplash::logo(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(size / 2.0, size / 2.0);
  // One pixel short of half, so the rim's pen stays inside the pixmap: size 96 gives a radius of
  // 47.
  const double r = size / 2.0 - 1;
  // The disc, with a sheen and its grooves.
  QRadialGradient sheen(c, r, QPointF(size * 0.35, size * 0.3));
  sheen.setColorAt(0, QColor(0x50, 0x50, 0x50));
  sheen.setColorAt(1, QColor(0x08, 0x08, 0x08));
  p.setBrush(sheen);
  p.setPen(QPen(QColor(0xC0, 0xC0, 0xC0), 1));
  p.drawEllipse(c, r, r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
  // The rings start outside the label (0.36 r) and stop short of the rim: with r = 47 there are
  // eight, from 21.15 to 44.65.
  for (double g = r * 0.45; g < r - 2; g += r / 14) p.drawEllipse(c, g, g);
  // The red label with the spindle hole.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xC0, 0, 0));
  p.drawEllipse(c, r * 0.36, r * 0.36);
  p.setPen(QColor(0xE0, 0xE0, 0xE0));
  QFont f = p.font();
  f.setBold(true);
  // With r = 47 this is 10.34, cut to 10. The floor of 6 keeps a tiny logo from asking for a pixel
  // size of 0, which Qt rejects.
  f.setPixelSize(std::max(6, static_cast<int>(r * 0.22)));
  p.setFont(f);
  // The box ends at the centre, which puts the letters in the label's upper half; the hole is
  // painted afterwards, on top.
  p.drawText(QRectF(c.x() - r * 0.36, c.y() - r * 0.3, r * 0.72, r * 0.3), Qt::AlignCenter, "TVD");
  p.setBrush(Qt::black);
  p.setPen(Qt::NoPen);
  p.drawEllipse(c, r * 0.05, r * 0.05);
  return pm;
}

frmSplash& frmSplash::get() {
  if (!g_splash) g_splash = new frmSplash();
  return *g_splash;
}

bool frmSplash::isLoaded() { return g_splash != nullptr; }

// Resetting the pointer lets a later get() build a new window; a call with none loaded does
// nothing.
void frmSplash::unload() {
  delete g_splash;
  g_splash = nullptr;
}

QString frmSplash::versionText(int major, int minor, int revision) {
  return "Version " + QString::number(major) + "." + (minor == 0 ? QString() : QString::number(minor)) + "   (Build " +
         QString::number(revision) + ")";
}

frmSplash::frmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName("frmSplash");
  setFixedSize(420, 240);
  auto* pnlSplash = new QFrame(this);
  pnlSplash->setObjectName("pnlSplash");
  pnlSplash->setFrameShape(QFrame::Panel);
  pnlSplash->setFrameShadow(QFrame::Raised);
  // The id selector keeps the background and border off the child widgets. Labels with a sheet of
  // their own override the white.
  pnlSplash->setStyleSheet("#pnlSplash { background: black; border: 2px outset silver; } QLabel { color: white; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pnlSplash);
  auto* lay = new QVBoxLayout(pnlSplash);
  ARGradient1 = new GradientBand(pnlSplash);
  ARGradient1->setObjectName("ARGradient1");
  ARGradient1->setFixedHeight(14);
  lay->addWidget(ARGradient1);
  Image1 = new QLabel(pnlSplash);
  Image1->setObjectName("Image1");
  Image1->setPixmap(logo(96));
  Image1->setFixedSize(96, 96);
  auto* head = new QHBoxLayout();
  auto* names = new QVBoxLayout();
  head->addWidget(Image1);
  head->addLayout(names, 1);
  lay->addLayout(head);
  lblCompanyProduct = new QLabel("Tarvo Vesk", pnlSplash);
  lblCompanyProduct->setStyleSheet("font-size: 28pt; font-weight: bold; color: #e0e0e0;");
  Label1 = new QLabel("Didu", pnlSplash);
  Label1->setStyleSheet("font-size: 18pt; color: #c00000;");
  Label2 = new QLabel("Tarvo Audio Software", pnlSplash);
  lblVersion = new QLabel(pnlSplash);
  lblCopyRight = new QLabel(pnlSplash);
  lblStatus = new QLabel("Load Status", pnlSplash);
  names->addWidget(lblCompanyProduct);
  names->addWidget(Label1);
  names->addStretch(1);
  for (QLabel* l : {Label2, lblVersion, lblCopyRight, lblStatus}) lay->addWidget(l);
  // Plain text shows any markup characters in a later status as written.
  for (QLabel* l : {lblCompanyProduct, Label1, Label2, lblVersion, lblCopyRight, lblStatus}) l->setTextFormat(Qt::PlainText);
  // Must come after the labels are created, since it writes to two of them.
  Form_Load();
}

void frmSplash::Form_Load() {
  lblVersion->setText(versionText(tvd::kVersionMajor, tvd::kVersionMinor, tvd::kVersionRevision));
  lblCopyRight->setText("Copyright (c) Tarvo Audio Software Company. All rights reserved.");
}

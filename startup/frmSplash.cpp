#include "startup/frmSplash.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "startup/version.h"

namespace {
frmSplash* g_splash = nullptr;
}

frmSplash& frmSplash::get() {
  if (!g_splash) g_splash = new frmSplash();
  return *g_splash;
}

bool frmSplash::isLoaded() { return g_splash != nullptr; }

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
  pnlSplash->setStyleSheet("#pnlSplash { background: black; border: 2px outset silver; } QLabel { color: white; }");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pnlSplash);
  auto* lay = new QVBoxLayout(pnlSplash);
  lblCompanyProduct = new QLabel("Tarvo Vesk", pnlSplash);
  lblCompanyProduct->setStyleSheet("font-size: 28pt; font-weight: bold; color: #e0e0e0;");
  Label1 = new QLabel("Didu", pnlSplash);
  Label1->setStyleSheet("font-size: 18pt; color: #c00000;");
  Label2 = new QLabel("Tarvo Audio Software", pnlSplash);
  lblVersion = new QLabel(pnlSplash);
  lblCopyRight = new QLabel(pnlSplash);
  lblStatus = new QLabel("Load Status", pnlSplash);
  for (QLabel* l : {lblCompanyProduct, Label1, Label2, lblVersion, lblCopyRight, lblStatus}) lay->addWidget(l);
  Form_Load();
}

void frmSplash::Form_Load() {
  lblVersion->setText(versionText(tvd::kVersionMajor, tvd::kVersionMinor, tvd::kVersionRevision));
  lblCopyRight->setText("Copyright (c) Tarvo Audio Software Company. All rights reserved.");
}

/*
 * Builds a fixed-size About dialog from three caller-supplied strings. It shows a centred 48-pixel
 * icon from the data files, the name and version joined in bold, and the web address as a link. An
 * Ok button accepts the dialog. The stretches keep the text near the top and the button centred at
 * the bottom.
 */
#include "app/AboutBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "frontend/DataFiles.h"

namespace vemaro {

TfrmAbout::TfrmAbout(const QString& appName, const QString& appVersion, const QString& website,
                     QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About"));
  // A fixed size means the window cannot be resized.
  setFixedSize(340, 187);
  auto* layout = new QVBoxLayout(this);
  auto* icon = new QLabel(this);
  // Scaling keeps the aspect ratio, so any picture fits within 48 by 48; an unreadable file gives
  // a null pixmap and an empty label.
  icon->setPixmap(QPixmap(DataFilePath(QStringLiteral("vemaro.png"))).scaled(48, 48, Qt::KeepAspectRatio,
                                                                        Qt::SmoothTransformation));
  icon->setAlignment(Qt::AlignCenter);
  // The two strings are joined with no separator, so any spacing must come from the strings
  // themselves.
  auto* name = new QLabel(appName + appVersion, this);
  name->setObjectName(QStringLiteral("lblAppName"));
  name->setAlignment(Qt::AlignCenter);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  // The escaped address fills both %1 places, as link target and as visible text;
  // setOpenExternalLinks hands a click to the desktop's browser.
  auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(website.toHtmlEscaped()), this);
  site->setObjectName(QStringLiteral("lblWebsite"));
  site->setAlignment(Qt::AlignCenter);
  site->setOpenExternalLinks(true);
  auto* ok = new QPushButton(QStringLiteral("&Ok"), this);
  ok->setObjectName(QStringLiteral("btnOk"));
  // As the default button, Enter accepts the dialog.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addStretch();
  layout->addWidget(icon);
  layout->addWidget(name);
  layout->addWidget(site);
  layout->addStretch();
  layout->addLayout(buttons);
}

}  // namespace vemaro

#include "app/QtUiServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "app/DesktopNotifications.h"
#include "frontend/DirectoryChooser.h"

namespace vemaro {

namespace {

QMessageBox::StandardButton ToQt(TMsgButton b) {
  switch (b) {
    case TMsgButton::Ok: return QMessageBox::Ok;
    case TMsgButton::Cancel: return QMessageBox::Cancel;
    case TMsgButton::Yes: return QMessageBox::Yes;
    case TMsgButton::No: return QMessageBox::No;
    case TMsgButton::Abort: return QMessageBox::Abort;
    case TMsgButton::Retry: return QMessageBox::Retry;
    case TMsgButton::Ignore: return QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon ToQt(TMsgIcon icon) {
  switch (icon) {
    case TMsgIcon::None: return QMessageBox::NoIcon;
    case TMsgIcon::Information: return QMessageBox::Information;
    case TMsgIcon::Warning: return QMessageBox::Warning;
    case TMsgIcon::Error: return QMessageBox::Critical;
    case TMsgIcon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Window managers cut a title that is wider than its window ("Warnin... nverter"): the
// box is made at least as wide as its title bar's text, which the desktop gives as the
// caption followed by the program's name, with room for the bar's icon and buttons.
void FitTitle(QMessageBox& box) {
  QString title = box.windowTitle();
  const QString program = QGuiApplication::applicationDisplayName();
  if (!program.isEmpty() && !title.contains(program)) title += QStringLiteral(" \u2014 ") + program;
  QFont font = box.font();
  font.setBold(true);
  const int width = QFontMetrics(font).horizontalAdvance(title) + 160;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// The window a dialog belongs to: the active one, so it stays on top of modal windows.
// Never the splash: it closes itself on a timer and would take the dialog with it (a
// question asked at start-up, such as restoring a killed run's list, comes while it shows).
QWidget* DialogParent() {
  if (auto* w = QApplication::activeModalWidget()) return w;
  QWidget* active = QApplication::activeWindow();
  return active && active->windowType() == Qt::SplashScreen ? nullptr : active;
}

}  // namespace

TQtUiServices::TQtUiServices() { InstallUiServices(this); }

TQtUiServices::~TQtUiServices() {
  if (&UiServices() == this) InstallUiServices(nullptr);
}

TMsgButton TQtUiServices::Message(const std::string& caption, const std::string& text, TMsgIcon icon,
                                  const std::vector<TMsgButton>& buttons, TMessageCloser* closer) {
  QMessageBox box(ToQt(icon), QString::fromStdString(caption), QString::fromStdString(text),
                  QMessageBox::NoButton, DialogParent());
  std::vector<TMsgButton> offered = buttons.empty() ? std::vector<TMsgButton>{TMsgButton::Ok} : buttons;
  for (TMsgButton b : offered) box.addButton(ToQt(b));
  // Paths and addresses in a message can be copied from it.
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.setDefaultButton(ToQt(offered.front()));
  FitTitle(box);
  bool closedByCaller = false;
  if (closer) {
    closer->Attach([&box, &closedByCaller] {
      closedByCaller = true;
      box.done(QDialog::Rejected);
    });
  }
  const int pressed = box.exec();
  if (closer) closer->Detach();
  if (closedByCaller) return offered.back();
  for (TMsgButton b : offered)
    if (pressed == ToQt(b)) return b;
  // Closed with Escape or the title bar: the box's escape button, else the last button.
  return offered.back();
}

std::vector<std::string> TQtUiServices::OpenFiles(const std::string& title, const std::string& filter,
                                                  const std::string& initialFolder) {
  QFileDialog dialog(DialogParent(), QString::fromStdString(title), QString::fromStdString(initialFolder),
                     QString::fromStdString(filter));
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setSizeGripEnabled(true);
  std::vector<std::string> chosen;
  if (dialog.exec() != QDialog::Accepted) return chosen;
  for (const QString& f : dialog.selectedFiles()) chosen.push_back(f.toStdString());
  return chosen;
}

std::string TQtUiServices::ChooseFolder(const std::string& title, const std::string& initialFolder) {
  if (!chooser_) chooser_ = std::make_unique<TfmDirectory>(nullptr);
  return chooser_->Execute(initialFolder);
}

bool TQtUiServices::OpenFolder(const std::string& folder) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

bool TQtUiServices::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void TQtUiServices::Notify(const TNotification& notification) {
  if (!notifications_) notifications_ = std::make_unique<TDesktopNotifications>();
  notifications_->Show(notification);
}

bool TQtUiServices::PowerOff() {
  return QProcess::startDetached(QStringLiteral("systemctl"), {QStringLiteral("poweroff")});
}

}  // namespace vemaro

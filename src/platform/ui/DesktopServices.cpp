#include "platform/ui/DesktopServices.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

int CQtDesktopServices::OpenUrl(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))) ? 1 : 0;
}

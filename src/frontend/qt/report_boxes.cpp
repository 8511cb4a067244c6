/*
 * Installs ShowReport as the core's report handler; each report blocks in a modal box over the
 * active window, or in one without a parent when none is active.
 */
#include "frontend/qt/report_boxes.h"

#include <QApplication>
#include <QMessageBox>

#include "peripherals/host_report.h"

namespace {

void ShowReport(ReportKind kind, const std::string& text) {
  QString message = QString::fromStdString(text);
  QWidget* parent = QApplication::activeWindow();
  if (kind == ReportKind::Warning)
    QMessageBox::warning(parent, QString(), message, QMessageBox::Ok);
  else
    QMessageBox::critical(parent, QString(), message, QMessageBox::Ok);
}

}  // namespace

void ShowReportsAsMessageBoxes() { SetReportHandler(ShowReport); }

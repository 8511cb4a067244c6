/*
 * Ties the program's windows to its desktop entry through Qt.
 */
#include "frontend/qt/app_identity.h"

#include <QGuiApplication>

void SetApplicationIdentity() { QGuiApplication::setDesktopFileName(DesktopEntryName); }

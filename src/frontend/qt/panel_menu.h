// The main window's menu, opened with the right mouse button over the face
// or with the host keyboard's context-menu key (never with the face's own
// MENU key, which belongs to the machine).
#pragma once
#include <QMenu>
#include <functional>

class QActionGroup;
class TMainForm;

class PanelMenu : public QMenu {
  Q_OBJECT

 public:
  explicit PanelMenu(TMainForm& form);

  // The action of the given object name ("reset", "zoom2", ...), or null.
  QAction* Action(const QString& name) const;
  // Ticks the entries that show the window's current choices.
  void ShowChoices();

 private:
  // An entry with its object name and shortcut. Shortcuts of entries that
  // the window handles as host keys (F3, F4, F9) are shown only.
  QAction* AddEntry(QMenu& menu, const QString& name, const QString& text, const QKeySequence& keys,
                    std::function<void()> run, bool shownOnly = false);
  void AddZoomMenu();
  void AddSpeedMenu();
  void AddScreenshotMenu();

  TMainForm& form_;
  QActionGroup* zoomGroup_ = nullptr;
  QActionGroup* speedGroup_ = nullptr;
};

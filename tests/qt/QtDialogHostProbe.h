#pragma once
// Qt: what the tests, the window's end-to-end runs and the benchmark look at
// inside a Qt dialog host: its window, controls, system menu, timers, fonts
// and base units, and the windows it opens from its own. The host names this
// class its friend; nothing in the program uses it.
#include "ui/qt/HostDialog.h"
#include "ui/qt/QtDialogHost.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <functional>

class CQtDialogHostProbe {
public:
    static QDialog* Dialog(const CQtDialogHost& host) { return host.m_pDialog.get(); }

    // nullptr for an unknown id.
    static QWidget* Control(const CQtDialogHost& host, int nId)
    {
        const auto it = host.m_controls.find(nId);
        return it == host.m_controls.end() ? nullptr : it->second.pWidget;
    }

    // The widget of the template's nIndex-th control, those without an id
    // too; nullptr past the last.
    static QWidget* TemplateControl(const CQtDialogHost& host, size_t nIndex)
    {
        return nIndex < host.m_templateWidgets.size() ? host.m_templateWidgets[nIndex] : nullptr;
    }

    static QMenu* SystemMenu(const CQtDialogHost& host) { return host.m_pSystemMenu; }

    // The system menu's first item of nCommand, found here as the user sees
    // the menu, not as the host looks its items up; nullptr when none.
    static QAction* SystemMenuItem(const CQtDialogHost& host, int nCommand)
    {
        for (QAction* pAction : host.m_pSystemMenu->actions())
            if (!pAction->isSeparator() && pAction->data().toInt() == nCommand)
                return pAction;
        return nullptr;
    }

    // nullptr when not running.
    static QTimer* Timer(const CQtDialogHost& host, int nId)
    {
        const auto it = host.m_timers.find(nId);
        return it == host.m_timers.end() || !it->second->isActive() ? nullptr : it->second;
    }

    static CSize BaseUnits(const CQtDialogHost& host) { return host.m_baseUnits; }
    static const QFont& DialogFont(const CQtDialogHost& host) { return host.m_fontDialog; }
    static const QFont& EmphasisFont(const CQtDialogHost& host) { return host.m_fontEmphasis; }
    static int TemplateId(const CQtDialogHost& host) { return host.m_template.nId; }

    // A template rectangle in the window's pixels.
    static CRect DialogUnitsToPixels(const CQtDialogHost& host, int x, int y, int cx, int cy)
    {
        return host.DialogUnitsToPixels(x, y, cx, cy);
    }

    // Called for each window that RunModal opens from host, once it shows.
    static void OnNestedOpened(CQtDialogHost& host, std::function<void(CQtDialogHost& inner)> fnOpened)
    {
        host.m_onNestedOpened = std::move(fnOpened);
    }
};

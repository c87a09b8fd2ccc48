#pragma once

// Reading and working the accessible objects of another process through AT-SPI, as a screen reader does.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <atspi/atspi.h>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace quillmark::test {

// Walks the accessible objects of the application with that process id (bounded); `visit` returns true to stop.
inline void walkApplication(pid_t pid, const std::function<bool(AtspiAccessible*)>& visit) {
    AtspiAccessible* root = atspi_get_desktop(0);
    bool stop = false;
    int seen = 0;
    std::function<void(AtspiAccessible*, int)> walk = [&](AtspiAccessible* node, int depth) {
        if (stop || depth > 40 || ++seen > 5000)
            return;
        if (visit(node)) {
            stop = true;
            return;
        }
        const int count = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < count && !stop; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
                walk(child, depth + 1);
                g_object_unref(child);
            }
        }
    };
    const int applications = atspi_accessible_get_child_count(root, nullptr);
    for (int i = 0; i < applications && !stop; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(root, i, nullptr);
        if (!application)
            continue;
        if (atspi_accessible_get_process_id(application, nullptr) == guint(pid))
            walk(application, 0);
        g_object_unref(application);
    }
    g_object_unref(root);
}

inline QString accessibleName(AtspiAccessible* node) {
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const QString text = name ? QString::fromUtf8(name) : QString();
    g_free(name);
    return text;
}

// The names of every accessible object of the application with that process id.
inline QStringList accessibleNames(pid_t pid) {
    QStringList names;
    walkApplication(pid, [&](AtspiAccessible* node) {
        names.append(accessibleName(node));
        return false;
    });
    return names;
}

// Presses the first object of the application with that process id whose name is `name` and that has an action.
inline bool pressAccessibleButton(pid_t pid, const QString& name) {
    bool pressed = false;
    walkApplication(pid, [&](AtspiAccessible* node) {
        if (accessibleName(node) != name)
            return false;
        AtspiAction* action = atspi_accessible_get_action_iface(node);
        if (!action)
            return false;
        pressed = atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return pressed;
    });
    return pressed;
}

// Whether the object is on the screen now: shown, and not scrolled out of its view or in a closed menu.
inline bool isShowing(AtspiAccessible* node) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states)
        return false;
    const bool showing =
        atspi_state_set_contains(states, ATSPI_STATE_SHOWING) && atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    g_object_unref(states);
    return showing;
}

// The centre on the screen of the first object with that name that is showing (a row scrolled out of its list
// is not: a click at its centre would land elsewhere).
inline std::optional<QPoint> centreOf(pid_t pid, const QString& name) {
    std::optional<QPoint> centre;
    walkApplication(pid, [&](AtspiAccessible* node) {
        if (accessibleName(node) != name || !isShowing(node))
            return false;
        AtspiComponent* component = atspi_accessible_get_component_iface(node);
        if (!component)
            return false;
        AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
        if (extents && extents->width > 0 && extents->height > 0)
            centre = QPoint(extents->x + extents->width / 2, extents->y + extents->height / 2);
        g_free(extents);
        g_object_unref(component);
        return centre.has_value();
    });
    return centre;
}

// Whether a pop-up menu of the application is open on the screen.
inline bool popupMenuShowing(pid_t pid) {
    bool open = false;
    walkApplication(pid, [&](AtspiAccessible* node) {
        const AtspiRole role = atspi_accessible_get_role(node, nullptr);
        open = role == ATSPI_ROLE_POPUP_MENU && isShowing(node);
        return open;
    });
    return open;
}

// The names of the objects of the application with that process id that are on the screen now (a hidden label
// that a window keeps for later is not).
inline QStringList shownNames(pid_t pid) {
    QStringList names;
    walkApplication(pid, [&](AtspiAccessible* node) {
        if (isShowing(node))
            names.append(accessibleName(node));
        return false;
    });
    return names;
}

// The name of the object of the application with that process id that has the keyboard focus; empty when none
// has it (or it has no name).
inline std::optional<QString> focusedName(pid_t pid) {
    std::optional<QString> focused;
    walkApplication(pid, [&](AtspiAccessible* node) {
        AtspiStateSet* states = atspi_accessible_get_state_set(node);
        if (!states)
            return false;
        if (atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) && isShowing(node))
            focused = accessibleName(node);
        g_object_unref(states);
        return focused.has_value();
    });
    return focused;
}

// The whole text of the first showing object with that name that has text; none when there is no such object.
inline std::optional<QString> textOf(pid_t pid, const QString& name) {
    std::optional<QString> text;
    walkApplication(pid, [&](AtspiAccessible* node) {
        if (accessibleName(node) != name || !isShowing(node))
            return false;
        AtspiText* iface = atspi_accessible_get_text_iface(node);
        if (!iface)
            return false;
        gchar* all = atspi_text_get_text(iface, 0, -1, nullptr);
        text = all ? QString::fromUtf8(all) : QString();
        g_free(all);
        g_object_unref(iface);
        return true;
    });
    return text;
}

} // namespace quillmark::test

#pragma once

// How a dashboard section is written
// ----------------------------------
// A section is a QWidget subclass in sections/<Name>Section.{h,cpp}. The dashboard makes it the
// first time the user opens it, keeps it for the life of the screen and shows one at a time in
// its section stack. A section:
//   - builds its widgets in its constructor from a DashboardContext (the store, the helpers that
//     write money and times, messages, navigation) and usually wraps its body in moduleFrame()
//     from DashboardBlocks.h, which brings the header and its back button;
//   - rebuilds from the store in refresh(). The dashboard calls refresh() on the shown section
//     after every store change and on a hidden one just before it is shown again, so a change of
//     branch costs only the section on screen;
//   - follows the window width in setWideLayout() (wide = the sidebar is shown, 920 and more);
//   - may clear its transient input in leave() (called by goToSection when the user moves away)
//     and take focus in entered() (called after the next frame when goToSection opened it);
//   - reaches other sections only through the context: context.goToSection(name),
//     context.showSectionDirectly(name) and context.section(name), which makes the section on
//     demand so that one section can hand work to another.
// Long lists use a QListView/QTableView over a model of the section's own, backed by a
// std::vector rebuilt in refresh(), never a widget per row.
// A section is registered by its own area in the SectionRegistry (see SectionRegistry.h); the
// dashboard makes it from there.

#include "AppExport.h"

#include <QWidget>

namespace ledgora {

class DashboardContext;
struct Product;

class LEDGORA_APP_EXPORT DashboardSection : public QWidget
{
    Q_OBJECT
public:
    DashboardSection(DashboardContext &context, const QString &name, QWidget *parent = nullptr);

    // The section's name, which is also its sidebar label ("Overview", "Sales", ...).
    QString name() const { return m_name; }

    // Rebuild from the store.
    virtual void refresh() = 0;
    // Wide: the sidebar is shown next to the section.
    virtual void setWideLayout(bool wide) { m_wide = wide; }
    bool wideLayout() const { return m_wide; }
    // The user moves to another section through goToSection.
    virtual void leave() {}
    // goToSection made this section current; runs after the next frame.
    virtual void entered() {}

    // One unit of the product into the till's cart; only the Sales section keeps a cart, the
    // others refuse. Returns whether the product was taken.
    virtual bool addToCart(const Product &product);

protected:
    DashboardContext &context() const { return m_context; }

private:
    DashboardContext &m_context;
    QString m_name;
    bool m_wide = true;
};

} // namespace ledgora

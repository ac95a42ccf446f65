#pragma once

#include "photos/ui/ImmersiveSource.hpp"

#include <QPointer>

namespace kestrune {

class ImmersiveFrameCollector;

// A grid's cell as the viewer sees it: declared in the cell's delegate with the item's id, the
// grid's scope and the window's viewer, it reports where the cell stands to the grid's collector
// whenever the cell or the grid moves it, and `hidden` holds while the viewer shows its item. A
// hidden cell keeps its place and keeps reporting, so the viewer can return into it. Inside a grid
// whose ImmersiveGridSync follows the grid's content, the cell follows only its own moves.
class ImmersiveSourceCell : public kestrune::ImmersiveSource {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ImmersiveSourceCell(QObject* parent = nullptr);
    ~ImmersiveSourceCell() override;

    // What the collector follows for its cells changed.
    void followAgain();

protected:
    void moved() override;
    void leave() override;
    bool followedElsewhere(const QQuickItem& above) const override;

private:
    // The collector of the cell's presenter and scope, found on first use; none without them.
    ImmersiveFrameCollector* collector() const;

    mutable QPointer<ImmersiveFrameCollector> collector_;
};

}  // namespace kestrune

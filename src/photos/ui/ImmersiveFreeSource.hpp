#pragma once

#include "photos/ui/ImmersiveSource.hpp"

#include <optional>
#include <string>

namespace kestrune {

// A view outside any grid (a map marker) as the viewer sees it: it writes its own frame to the
// viewer whenever that frame changes, and only then; the viewer keeps the last one after the view
// is gone. `hidden` holds while the viewer shows its item. While `suspended` (a map being moved),
// moves are only noted, and the frame is reported once the suspension ends.
class ImmersiveFreeSource : public kestrune::ImmersiveSource {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool suspended READ suspended WRITE setSuspended NOTIFY suspendedChanged)

public:
    explicit ImmersiveFreeSource(QObject* parent = nullptr);

    bool suspended() const { return suspended_; }
    void setSuspended(bool suspended);

Q_SIGNALS:
    void suspendedChanged();

protected:
    void moved() override;

private:
    void report();

    struct Reported {
        ImmersivePresenting* presenter = nullptr;
        std::string scope;
        std::string itemID;
        QRectF frame;
        bool operator==(const Reported&) const = default;
    };
    std::optional<Reported> reported_;
    bool reportQueued_ = false;
    bool suspended_ = false;
    bool movedWhileSuspended_ = false;
};

}  // namespace kestrune

#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <vector>

namespace kestrune {

// A movie held in an anonymous memory file, handed to the player by its /proc path. Qt 6.4's
// GStreamer device source queues its seeks behind reads it has already asked for, so a seek can
// be answered with bytes from the old offset and the decoder gives up ("No valid frames decoded");
// GStreamer's own file source seeks in step with its reads. Nothing reaches the disk, and the file
// goes with this object.
class ImmersiveMemoryFile final : public QObject {
    Q_OBJECT

public:
    // Null if the system refuses the memory file; the caller then keeps its own way.
    static ImmersiveMemoryFile* create(const std::vector<char>& bytes, const QString& name, QObject* parent);
    ~ImmersiveMemoryFile() override;

    // file:///proc/self/fd/<fd>: names neither the server nor the item's address.
    QUrl url() const;

private:
    ImmersiveMemoryFile(int fd, QObject* parent);

    const int fd_;
};

}  // namespace kestrune

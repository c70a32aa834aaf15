#pragma once
// Hamlib's own daemons, rigctld and rotctld, with their dummy models on 127.0.0.1 at a free
// port, for one test: started, asked as any client asks them, killed, frozen and thawed.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace quendra::fakes {

class HamlibDaemon
{
public:
    enum class TKind { Rig, Rotator };

    // Extra are further arguments of the daemon (e.g. "--set-conf=min_az=0,max_az=450").
    // Port 0 takes a free one.
    HamlibDaemon(TKind Kind, QStringList Extra = {}, int Port = 0);
    ~HamlibDaemon();
    HamlibDaemon(const HamlibDaemon&) = delete;
    HamlibDaemon& operator=(const HamlibDaemon&) = delete;

    // Starts the daemon and waits until it takes connections; raises std::runtime_error when
    // it does not.
    void Start();
    // kill -9, and waits for the end.
    void Kill();
    // SIGSTOP and SIGCONT: a frozen daemon takes connections (the kernel does) but never answers.
    void Freeze();
    void Thaw();
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }

    int Port() const { return FPort; }
    // "127.0.0.1:<port>", the port setting of Hamlib's network models.
    QString Address() const;

    // Sends one command line on a connection of its own and returns the answer's lines (without
    // the end of line); empty when the daemon does not begin to answer within 30 s.
    QStringList Ask(const QString& Command) const;
    // The dummy rotator's azimuth ("p"); NaN when it does not answer.
    double Azimuth() const;

    // A port on 127.0.0.1 that nothing listens on at the moment.
    static int FreePort();

private:
    TKind FKind;
    QStringList FExtra;
    int FPort;
    bool FFixedPort; // asked for, or started once: never replaced by another
    QProcess FProcess;
};

} // namespace quendra::fakes

#ifndef CLIPROGRESS_H
#define CLIPROGRESS_H

#include <QString>

// A one-line progress bar on stderr, drawn only when stderr is a terminal, so logs
// and pipes get none of it.
class cliProgress
{
public:
    explicit cliProgress(int total);
    ~cliProgress();
    cliProgress(const cliProgress &) = delete;
    cliProgress &operator=(const cliProgress &) = delete;

    void update(int done, const QString &label);
    // Clears the line, so that messages after it start on a clean one.
    void finish();

private:
    const int m_total;
    const bool m_enabled;
    bool m_drawn = false;
};

#endif // CLIPROGRESS_H

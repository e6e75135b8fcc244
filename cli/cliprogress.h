#ifndef CLIPROGRESS_H
#define CLIPROGRESS_H

#include <QElapsedTimer>
#include <QString>

// A one-line progress bar on stderr, drawn only when stderr is a terminal that does
// not also show the rows (stdout's, when they go there), so logs, pipes and rows get
// none of it; it fits the terminal's width. It tells the time still to go, from the
// pace so far.
class cliProgress
{
public:
    cliProgress(int total, bool rowsOnStdout);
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
    QElapsedTimer m_clock;
};

#endif // CLIPROGRESS_H

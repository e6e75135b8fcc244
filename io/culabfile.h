#ifndef CULABFILE_H
#define CULABFILE_H

#include <QMap>
#include <QString>

// A file a lab keeps beside the panel's settings store, as the README names it: on
// Linux ~/.config/Mirtavo/NAME.conf. Earlier builds read NAME.ini there, so a lab may
// have written that one: it is still read when it is the only one, and the .conf wins
// when both exist; either way warning names the file to use. A file that exists but
// cannot be read, or has a line that is neither a [group], a key=value, a comment
// (# or ;) nor empty, is a problem, never taken for none.
//
// It is read here line by line, not through QSettings, whose cache of a file already
// read would hide a fault in it the second time.
struct cuLabFile
{
    QString path; // the file read; the documented one when there is none
    bool exists = false;
    QString warning; // empty when the documented file alone is there, or none
    QString problem; // empty when the file was read, or there is none
    // "group/key" (a key outside a group, or in [General], alone) to its value, trimmed
    // and without enclosing quotes.
    QMap<QString, QString> values;

    // name is the file's base name, "zentrivo-limits".
    static cuLabFile find(const QString &name);
    static QString documentedPath(const QString &name);
};

#endif // CULABFILE_H

// A driver of one record whose cell table is right as written; built with
// CELL_TABLE_FAULT set, it carries one mistake that must not compile. The test that
// builds it (tests/CMakeLists.txt) looks for the short message that names the mistake.
#include "drivers/adriver.h"

struct ProbeRecord
{
    float level = 0.0f;
    float offset = 0.0f;
    quint8 flags = 0;
    std::array<quint8, 3> padding{};
};

template <> struct cuRecordLayout<ProbeRecord>
{
    static constexpr auto fields = std::make_tuple(&ProbeRecord::level, &ProbeRecord::offset,
                                                   &ProbeRecord::flags, &ProbeRecord::padding);
};

class ProbeDriver : public AbstractDriver
{
public:
    enum : quint8
    {
        cmdGetRecord = 16,
        cmdGetLevel,
        cmdSetLevel,
        cmdGetOffset,
        cmdGetFlags,
        cmdSetFlags
    };

    explicit ProbeDriver(QObject *parent = nullptr);
    void updated(ProbeRecord) {}
    void setted() {}

private:
    ownedCell<ProbeRecord> m_record;
    ownedWritableCell<float> m_level;
    ownedCell<float> m_offset;
    ownedWritableCell<quint8> m_flags;
};

using D = ProbeDriver;
using R = ProbeRecord;

ProbeDriver::ProbeDriver(QObject *parent) : AbstractDriver(parent)
{
    static constexpr CellRow<D, R> cells[] = {
        recordCell<&D::m_record>(cmdGetRecord),
#if CELL_TABLE_FAULT == 1 // two rows swapped
        fieldCell<&D::m_offset, &R::offset>(cmdGetOffset),
        fieldCell<&D::m_level, &R::level>(cmdGetLevel, cmdSetLevel),
#else
        fieldCell<&D::m_level, &R::level>(cmdGetLevel, cmdSetLevel),
        fieldCell<&D::m_offset, &R::offset>(cmdGetOffset),
#endif
#if CELL_TABLE_FAULT == 2 // a cell bound to a field of another type
        fieldCell<&D::m_flags, &R::offset>(cmdGetFlags, cmdSetFlags),
#elif CELL_TABLE_FAULT == 3 // a writable cell without its write code
        fieldCell<&D::m_flags, &R::flags>(cmdGetFlags),
#elif CELL_TABLE_FAULT == 4 // a write code that is not the read code + 1
        fieldCell<&D::m_flags, &R::flags>(cmdGetFlags, cmdSetFlags + 1),
#else
        fieldCell<&D::m_flags, &R::flags>(cmdGetFlags, cmdSetFlags),
#endif
    };
    static_assert(inCodeOrder(cells),
                  "a record's cell first, then its fields' cells in the order of their codes");
    static_assert(writeCodesFit(cells),
                  "a writable cell is written with its read code + 1, a read-only one never");
#if CELL_TABLE_FAULT == 5 // a code left out
    static_assert(
        coversExactly(firstModuleCommand, cmdSetFlags + 1, std::array<quint8, 0>{}, cells),
        "the cells take every module code once, and no other");
#else
    static_assert(coversExactly(firstModuleCommand, cmdSetFlags, std::array<quint8, 0>{}, cells),
                  "the cells take every module code once, and no other");
#endif
    addRecordCells(cells, &D::updated, &D::setted);
}

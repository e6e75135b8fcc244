#ifndef CUVALUECODEC_H
#define CUVALUECODEC_H

#include <QString>
#include <QtEndian>
#include <QtGlobal>

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>

// Module values on the wire: little-endian, IEEE-754 single floats, records as their
// fields in order. Values are read and written through QtEndian's unaligned accessors,
// so neither the host's byte order nor the alignment of a receive buffer matters.

// Two floats, first then second: a calibration coefficient pair or a temperature
// table entry. The system stores and passes them on without interpreting them.
struct cuFloatPair
{
    float first = 0.0f;
    float second = 0.0f;
};

// A module's unique identifier, kept as the raw bytes received.
using cuUdid = std::array<quint8, 12>;

// A record type lists its fields here, in wire order, as member pointers:
//   template <> struct cuRecordLayout<R> { static constexpr auto fields = std::make_tuple(...); };
template <typename Record> struct cuRecordLayout;

template <typename T, typename = void> struct cuValueCodec;

// Fixed-size values: wireSize bytes, decode from and encode into exactly that many.
// Numbers are their little-endian bytes, floats IEEE-754 single ones.
template <typename T> struct cuValueCodec<T, std::enable_if_t<std::is_arithmetic<T>::value>>
{
    static_assert(!std::is_floating_point<T>::value || sizeof(T) == 4,
                  "the modules send IEEE-754 single floats");
    static constexpr int wireSize = int(sizeof(T));
    static T decode(const quint8 *bytes) { return qFromLittleEndian<T>(bytes); }
    static void encode(T value, quint8 *bytes) { qToLittleEndian<T>(value, bytes); }
};

template <std::size_t N> struct cuValueCodec<std::array<quint8, N>>
{
    static constexpr int wireSize = int(N);
    static std::array<quint8, N> decode(const quint8 *bytes)
    {
        std::array<quint8, N> value;
        std::memcpy(value.data(), bytes, N);
        return value;
    }
    static void encode(const std::array<quint8, N> &value, quint8 *bytes)
    {
        std::memcpy(bytes, value.data(), N);
    }
};

// The class and the type of a member pointer.
template <typename MemberPointer> struct cuMemberOf;
template <typename Class, typename T> struct cuMemberOf<T Class::*>
{
    using ClassType = Class;
    using Type = T;
};
template <typename MemberPointer>
using cuMemberCodec = cuValueCodec<typename cuMemberOf<MemberPointer>::Type>;

// Records (and the pair): each field at the sum of the sizes of the fields before it.
template <typename Record>
struct cuValueCodec<Record, std::void_t<decltype(cuRecordLayout<Record>::fields)>>
{
    static constexpr int wireSize = std::apply(
        [](auto... members) { return (0 + ... + cuMemberCodec<decltype(members)>::wireSize); },
        cuRecordLayout<Record>::fields);
    static_assert(wireSize == int(sizeof(Record)), "a record's layout is its frame data");

    static Record decode(const quint8 *bytes)
    {
        Record value{};
        int at = 0;
        std::apply(
            [&](auto... members) {
                ((value.*members = cuMemberCodec<decltype(members)>::decode(bytes + at),
                  at += cuMemberCodec<decltype(members)>::wireSize),
                 ...);
            },
            cuRecordLayout<Record>::fields);
        return value;
    }
    static void encode(const Record &value, quint8 *bytes)
    {
        int at = 0;
        std::apply(
            [&](auto... members) {
                (((cuMemberCodec<decltype(members)>::encode(value.*members, bytes + at)),
                  at += cuMemberCodec<decltype(members)>::wireSize),
                 ...);
            },
            cuRecordLayout<Record>::fields);
    }
};

template <> struct cuRecordLayout<cuFloatPair>
{
    static constexpr auto fields = std::make_tuple(&cuFloatPair::first, &cuFloatPair::second);
};
static_assert(cuValueCodec<cuFloatPair>::wireSize == 8, "a pair is two floats");

// Text has no fixed size: the bytes up to the first zero byte, or all of them, as UTF-8.
template <> struct cuValueCodec<QString>
{
    static constexpr int wireSize = -1;
    static QString decode(const quint8 *bytes, int length)
    {
        const auto *text = reinterpret_cast<const char *>(bytes);
        const auto *zero =
            length > 0 ? static_cast<const char *>(std::memchr(text, 0, length)) : nullptr;
        return QString::fromUtf8(text, zero ? int(zero - text) : length);
    }
};

template <typename T> constexpr bool cuHasFixedSize = cuValueCodec<T>::wireSize >= 0;

#endif // CUVALUECODEC_H

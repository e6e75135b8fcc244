#ifndef CUVALUECODEC_H
#define CUVALUECODEC_H

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstring>
#include <tuple>
#include <type_traits>

// Module values on the wire: little-endian, IEEE-754 single floats, records as their
// fields in order. Values are assembled byte by byte, so neither the host's byte order
// nor the alignment of a receive buffer matters.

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
template <> struct cuValueCodec<quint8>
{
    static constexpr int wireSize = 1;
    static quint8 decode(const quint8 *bytes) { return bytes[0]; }
    static void encode(quint8 value, quint8 *bytes) { bytes[0] = value; }
};

template <> struct cuValueCodec<quint32>
{
    static constexpr int wireSize = 4;
    static quint32 decode(const quint8 *bytes)
    {
        return quint32(bytes[0]) | quint32(bytes[1]) << 8 | quint32(bytes[2]) << 16 |
               quint32(bytes[3]) << 24;
    }
    static void encode(quint32 value, quint8 *bytes)
    {
        for (int i = 0; i < wireSize; ++i)
            bytes[i] = quint8(value >> (8 * i));
    }
};

template <> struct cuValueCodec<qint32>
{
    static constexpr int wireSize = 4;
    static qint32 decode(const quint8 *bytes)
    {
        return qint32(cuValueCodec<quint32>::decode(bytes));
    }
    static void encode(qint32 value, quint8 *bytes)
    {
        cuValueCodec<quint32>::encode(quint32(value), bytes);
    }
};

template <> struct cuValueCodec<float>
{
    static_assert(sizeof(float) == 4, "the modules send IEEE-754 single floats");
    static constexpr int wireSize = 4;
    static float decode(const quint8 *bytes)
    {
        const quint32 bits = cuValueCodec<quint32>::decode(bytes);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static void encode(float value, quint8 *bytes)
    {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        cuValueCodec<quint32>::encode(bits, bytes);
    }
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

namespace cuValueCodecDetail {
template <typename MemberPointer> struct MemberType;
template <typename Record, typename Field> struct MemberType<Field Record::*>
{
    using type = Field;
};
template <typename MemberPointer>
using MemberCodec = cuValueCodec<typename MemberType<MemberPointer>::type>;
} // namespace cuValueCodecDetail

// Records (and the pair): each field at the sum of the sizes of the fields before it.
template <typename Record>
struct cuValueCodec<Record, std::void_t<decltype(cuRecordLayout<Record>::fields)>>
{
    static constexpr int wireSize = std::apply(
        [](auto... members) {
            return (0 + ... + cuValueCodecDetail::MemberCodec<decltype(members)>::wireSize);
        },
        cuRecordLayout<Record>::fields);
    static_assert(wireSize == int(sizeof(Record)), "a record's layout is its frame data");

    static Record decode(const quint8 *bytes)
    {
        Record value{};
        int at = 0;
        std::apply(
            [&](auto... members) {
                ((value.*members =
                      cuValueCodecDetail::MemberCodec<decltype(members)>::decode(bytes + at),
                  at += cuValueCodecDetail::MemberCodec<decltype(members)>::wireSize),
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
                (((cuValueCodecDetail::MemberCodec<decltype(members)>::encode(value.*members,
                                                                              bytes + at)),
                  at += cuValueCodecDetail::MemberCodec<decltype(members)>::wireSize),
                 ...);
            },
            cuRecordLayout<Record>::fields);
    }
};

// The type and number of a record's fields.
template <typename Record>
using cuRecordFields = std::remove_cv_t<decltype(cuRecordLayout<Record>::fields)>;
template <typename Record, std::size_t I>
using cuRecordFieldType = typename cuValueCodecDetail::MemberType<
    std::remove_cv_t<std::tuple_element_t<I, cuRecordFields<Record>>>>::type;
template <typename Record>
constexpr std::size_t cuRecordFieldCount = std::tuple_size<cuRecordFields<Record>>::value;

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

/*
 * Builds the bytes of a master's request, with or without the marker asking for a full reply.
 */
#include "module/frame_layout.h"

#include "module/codec.h"

ByteString BuildRequest(std::uint32_t address, unsigned char status, std::uint32_t device_seconds, bool long_form) {
    ByteString request = IntToBin(address, static_cast<int>(frame::kAddressSize));
    request.push_back(frame::kFunctionCode);
    // The length counts the bytes after it, CRC included: 1 + 4 + 2 = 7, or 15 with the eight
    // extra ones.
    request.push_back(static_cast<char>(long_form ? frame::kLongRequestLength : frame::kShortRequestLength));
    request.push_back(static_cast<char>(status));
    request += IntToBin(device_seconds, static_cast<int>(frame::kDeviceTimeSize));
    if (long_form) {
        for (char extra = 1; extra <= 8; ++extra) {
            request.push_back(extra);
        }
    }
    AddCRC(request);
    return request;
}

ByteString BuildFullRequest(std::uint32_t address, unsigned char status, std::uint32_t device_seconds, bool long_form) {
    // The marker stays outside the CRC, as the receiver strips it before checking.
    return frame::kFullReplyMarker + BuildRequest(address, status, device_seconds, long_form);
}

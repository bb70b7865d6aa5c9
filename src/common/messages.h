// SPDX-License-Identifier: BSD-2-Clause
// Every text the library hands the host, in one table. The texts are part of the interface
// (hosts and tests compare them), odd spellings included; those with a conversion are
// formats for write_message.
#pragma once

namespace vedover::msg {

// the entry point and the handle
inline constexpr char NO_RECORD[] = "No record given";
inline constexpr char NO_HANDLE_VARIABLE[] = "No handle variable given";
inline constexpr char INVALID_HANDLE[] = "Invalid decoder handle";
inline constexpr char POOL_FULL[] = "All %d decoder contexts are in use";  // pool size
inline constexpr char NO_PCM_BUFFER[] = "No PCM buffer given";
// a record that carries its size: the size given, the size of the record's first version
inline constexpr char RECORD_SIZE[] = "Record size %d is below the %d bytes of its first version";
inline constexpr char INPUT_KIND[] = "Unknown input kind %d";  // OpenRequest.input_kind

// open
inline constexpr char FORMAT_CHECK[] = "AAC file format check error!!";
inline constexpr char ADIF_HEADER[] = "Get ADIF Header error !!";
inline constexpr char ADTS_SYNC[] = "Sychronization word error for ADTS !!";
inline constexpr char ESDS_CHECK[] = "esds data check error!!";
inline constexpr char ID3_TAG_CUT[] = "The ID3v2 tag of %d bytes runs past the %d bytes given";  // tag, input
inline constexpr char AUDIO_CONFIG_CHECK[] = "AudioSpecificConfig too short";
inline constexpr char FRAME_LENGTH_960[] = "Frames of 960 samples are not supported";
inline constexpr char MULTI_CHANNEL[] = "Nonsupport Multi-Channel !!";
inline constexpr char RATE_NOT_SUPPORTED[] = "Sampling frequency of %d Hz is not supported";  // rate
inline constexpr char RATE_OUTSIDE_TABLE[] = "Unsupported sampling frequency %d\n";  // rate, a warning

// decode
inline constexpr char RATE_INDEX[] = "Unsupported sampling frequency index %d";  // index
inline constexpr char ELEMENT_FAILED[] = "Failed to call huffdecode";
inline constexpr char COUPLING[] = "nonsupport coupling channel";
inline constexpr char SHORT_LFE[] = "LFE channel with short windows";
inline constexpr char SSR_PROFILE[] = "nonsupport SSR profile";

// recorded in the frame's error record by the readers
inline constexpr char GET_BYTE[] = "Failed to GetByte %d > %d";  // position, chunk size
inline constexpr char FRONT_CHANNEL[] = "Unanticipated front channel";
inline constexpr char SIDE_CHANNEL[] = "Unanticipated side channel";
inline constexpr char BACK_CHANNEL[] = "Unanticipated back channel";
inline constexpr char LFE_CHANNEL[] = "Unanticipated LFE channel";
inline constexpr char EXTRA_CHANNEL[] = "Unanticipated channel";
inline constexpr char MONO_MIXDOWN[] = "Unanticipated mono mixdown channel";
inline constexpr char STEREO_MIXDOWN[] = "Unanticipated stereo mixdown channel";
inline constexpr char MATRIX_MIXDOWN[] = "Unanticipated matrix mixdown channel";
inline constexpr char INCONSISTENT_CHANNELS[] = "Channel configuration inconsistency";
inline constexpr char SHORT_BLOCK_PULSES[] = "Pulse data not allowed for short blocks";
inline constexpr char GAIN_CONTROL[] = "Gain control not implmented";
inline constexpr char BLOCK_TYPE[] = "Illegal block type";

}  // namespace vedover::msg

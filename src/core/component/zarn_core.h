/* The core component's C interface: the focus timer projection and the
 * streaming zstd decoder, reached through fixed C structures, 64-bit
 * handles, core-owned byte buffers and a call status record. */
#ifndef ZARN_CORE_H
#define ZARN_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZARN_CORE_BUILDING)
#define ZARN_CORE_EXPORT __attribute__((visibility("default")))
#else
#define ZARN_CORE_EXPORT
#endif

/* Bytes owned by the core. A buffer the core hands out is given back once
 * with zarn_core_buffer_free; a buffer passed in as an argument is consumed. */
typedef struct CoreBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} CoreBuffer;

/* A view of caller-owned bytes, valid only during the call. */
typedef struct CoreBytes {
  int32_t len;
  const uint8_t* data;
} CoreBytes;

/* code: 0 success, 1 declared error (errorBuf holds it), 2 unexpected
 * failure (errorBuf holds its UTF-8 text), 3 cancelled. The caller zeroes
 * it before every call. */
typedef struct CoreCallStatus {
  int8_t code;
  CoreBuffer errorBuf;
} CoreCallStatus;

ZARN_CORE_EXPORT uint32_t zarn_core_contract_version(void);
ZARN_CORE_EXPORT uint16_t zarn_core_checksum_project_nimbar_json(void);
ZARN_CORE_EXPORT uint16_t zarn_core_checksum_zstd_stream_new(void);
ZARN_CORE_EXPORT uint16_t zarn_core_checksum_zstd_stream_feed(void);

/* request: UTF-8 JSON text (consumed). Returns the response text. */
ZARN_CORE_EXPORT CoreBuffer zarn_core_project_nimbar_json(CoreBuffer request, CoreCallStatus* status);

/* Returns a stream handle holding one reference. */
ZARN_CORE_EXPORT uint64_t zarn_core_zstd_stream_new(CoreCallStatus* status);
ZARN_CORE_EXPORT uint64_t zarn_core_zstd_stream_clone(uint64_t handle, CoreCallStatus* status);
ZARN_CORE_EXPORT void zarn_core_zstd_stream_free(uint64_t handle, CoreCallStatus* status);
/* handle: one reference, consumed. chunk: 32-bit big-endian count, then the
 * bytes (consumed). Returns the decoded bytes in the same counted form. */
ZARN_CORE_EXPORT CoreBuffer zarn_core_zstd_stream_feed(uint64_t handle, CoreBuffer chunk,
                                                       CoreCallStatus* status);

ZARN_CORE_EXPORT CoreBuffer zarn_core_buffer_from_bytes(CoreBytes bytes, CoreCallStatus* status);
ZARN_CORE_EXPORT void zarn_core_buffer_free(CoreBuffer buffer, CoreCallStatus* status);

#ifdef __cplusplus
}
#endif

#endif

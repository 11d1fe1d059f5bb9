/* A stand-in for libssl that exports the entry points the loader looks for, minus those
 * a variant leaves out, with just enough behaviour for client set-up and trust loading:
 * contexts and connections are heap blocks, a CA file "loads" when it starts with a PEM
 * certificate line, a folder always loads (as OpenSSL's does), failures queue an error. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef JX_STUB_SET1_HOST_RESULT
#define JX_STUB_SET1_HOST_RESULT 1
#endif
#ifndef JX_STUB_DEFAULT_PATHS_RESULT
#define JX_STUB_DEFAULT_PATHS_RESULT 1
#endif

#define STUB_EXPORT __attribute__((visibility("default")))

static int stubMethod;
static unsigned long queuedErrors[8];
static int queuedCount;

static void pushError(unsigned long code)
{
    if (queuedCount < 8)
        queuedErrors[queuedCount++] = code;
}

STUB_EXPORT int OPENSSL_init_ssl(uint64_t options, const void* settings)
{
    (void)options;
    (void)settings;
    return 1;
}

STUB_EXPORT const void* TLS_client_method(void) { return &stubMethod; }
STUB_EXPORT const void* TLS_server_method(void) { return &stubMethod; }
STUB_EXPORT void* SSL_CTX_new(const void* method) { return method ? calloc(1, 16) : NULL; }
STUB_EXPORT void SSL_CTX_free(void* ctx) { free(ctx); }
STUB_EXPORT void SSL_CTX_set_verify(void* ctx, int mode, void* callback)
{
    (void)ctx;
    (void)mode;
    (void)callback;
}

STUB_EXPORT int SSL_CTX_set_default_verify_paths(void* ctx)
{
    (void)ctx;
    if (JX_STUB_DEFAULT_PATHS_RESULT != 1)
        pushError(101);
    return JX_STUB_DEFAULT_PATHS_RESULT;
}

STUB_EXPORT int SSL_CTX_load_verify_locations(void* ctx, const char* file, const char* folder)
{
    static const char pemLine[] = "-----BEGIN CERTIFICATE-----";
    char head[sizeof pemLine] = {0};
    (void)ctx;
    if (file) {
        FILE* stream = fopen(file, "rb");
        size_t got = stream ? fread(head, 1, sizeof pemLine - 1, stream) : 0;
        if (stream)
            fclose(stream);
        if (got != sizeof pemLine - 1 || memcmp(head, pemLine, got) != 0) {
            pushError(102);
            return 0;
        }
    }
    return file || folder ? 1 : 0;
}

STUB_EXPORT void* SSL_new(void* ctx) { return ctx ? calloc(1, 16) : NULL; }
STUB_EXPORT void SSL_free(void* ssl) { free(ssl); }
STUB_EXPORT int SSL_set_fd(void* ssl, int fd) { return ssl && fd >= 0 ? 1 : 0; }

#ifndef JX_STUB_MISSING_SET1_HOST
STUB_EXPORT int SSL_set1_host(void* ssl, const char* name)
{
    (void)ssl;
    (void)name;
    return JX_STUB_SET1_HOST_RESULT;
}
#endif

STUB_EXPORT long SSL_ctrl(void* ssl, int command, long value, void* argument)
{
    (void)ssl;
    (void)command;
    (void)value;
    (void)argument;
    return 1;
}

STUB_EXPORT long SSL_CTX_ctrl(void* ctx, int command, long value, void* argument)
{
    (void)ctx;
    (void)command;
    (void)argument;
    return value;
}

STUB_EXPORT void SSL_set_connect_state(void* ssl) { (void)ssl; }
STUB_EXPORT void SSL_set_accept_state(void* ssl) { (void)ssl; }
STUB_EXPORT int SSL_do_handshake(void* ssl) { (void)ssl; return -1; }
/* As OpenSSL documents it: a queued error makes any unfinished step a failure. */
STUB_EXPORT int SSL_get_error(const void* ssl, int result)
{
    (void)ssl;
    if (result > 0)
        return 0;
    return queuedCount > 0 ? 1 : 2;
}
STUB_EXPORT int SSL_read(void* ssl, void* buffer, int size) { (void)ssl; (void)buffer; (void)size; return -1; }
STUB_EXPORT int SSL_write(void* ssl, const void* buffer, int size) { (void)ssl; (void)buffer; return size; }

#ifndef JX_STUB_MISSING_SHUTDOWN
STUB_EXPORT int SSL_shutdown(void* ssl) { (void)ssl; return 1; }
#endif

STUB_EXPORT long SSL_get_verify_result(const void* ssl) { (void)ssl; return 0; }

STUB_EXPORT unsigned long ERR_get_error(void)
{
    unsigned long code;
    if (queuedCount == 0)
        return 0;
    code = queuedErrors[0];
    memmove(queuedErrors, queuedErrors + 1, (size_t)(queuedCount - 1) * sizeof queuedErrors[0]);
    --queuedCount;
    return code;
}

STUB_EXPORT void ERR_clear_error(void) { queuedCount = 0; }

STUB_EXPORT void ERR_error_string_n(unsigned long code, char* buffer, size_t size)
{
    snprintf(buffer, size, "error:stub:%lu", code);
}

/* Tests: leaves an error in the queue, as an unrelated failed call of the thread would. */
STUB_EXPORT void jx_stub_push_error(unsigned long code) { pushError(code); }

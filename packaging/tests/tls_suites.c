/* Prints the cipher suites that a TLS client of the OpenSSL it is linked with offers by default
   (as the enroller's libcurl, which names none of its own), one standard name a line, and the
   security level. Built for Windows against the dependency cache and natively against Debian's
   OpenSSL, whose configuration is Debian's defaults. */
#include <openssl/ssl.h>
#include <stdio.h>

int main(void) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = ctx ? SSL_new(ctx) : NULL;
    STACK_OF(SSL_CIPHER)* suites = ssl ? SSL_get1_supported_ciphers(ssl) : NULL;
    if (!suites) return 1;
    for (int i = 0; i < sk_SSL_CIPHER_num(suites); i++)
        printf("%s\n", SSL_CIPHER_standard_name(sk_SSL_CIPHER_value(suites, i)));
    printf("security level %d\n", SSL_get_security_level(ssl));
    sk_SSL_CIPHER_free(suites);
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    return 0;
}

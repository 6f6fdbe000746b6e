// Owning holders for OpenSSL handles: each frees its handle with the library's own function when it
// goes out of scope, so a failure path that returns early cannot leak one. Header only, so the
// cryptography library can use it too without linking the networking core; whoever includes it links
// libcrypto (and libssl for the TLS handles).
//
// A handle given away to the library (SSL_set_bio, a stack that takes ownership) leaves its holder
// through release().
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/pkcs7.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

// Frees a handle with the given function (its result, where it has one, says nothing useful here).
template <auto Free>
struct NOpenSSLFree {
    template <typename T>
    void operator()(T* handle) const {
        Free(handle);
    }
};

// Stacks are freed through macros rather than functions. This one frees the list alone: its
// certificates belong to others.
struct NX509StackFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
// This one drops the list's reference to each of its certificates as well.
struct NX509StackPopFree {
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

// Bytes the library allocated for the caller (i2d_*, ASN1_STRING_to_UTF8), freed with OPENSSL_free.
struct NOpenSSLBytesFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};
using NOpenSSLBytesPtr = std::unique_ptr<unsigned char, NOpenSSLBytesFree>;

using NEVPCipherPtr = std::unique_ptr<EVP_CIPHER, NOpenSSLFree<EVP_CIPHER_free>>;
using NEVPCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, NOpenSSLFree<EVP_CIPHER_CTX_free>>;
using NEVPMDPtr = std::unique_ptr<EVP_MD, NOpenSSLFree<EVP_MD_free>>;
using NEVPMDCtxPtr = std::unique_ptr<EVP_MD_CTX, NOpenSSLFree<EVP_MD_CTX_free>>;
using NEVPPKeyPtr = std::unique_ptr<EVP_PKEY, NOpenSSLFree<EVP_PKEY_free>>;
using NEVPPKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, NOpenSSLFree<EVP_PKEY_CTX_free>>;
using NEVPMacPtr = std::unique_ptr<EVP_MAC, NOpenSSLFree<EVP_MAC_free>>;
using NEVPMacCtxPtr = std::unique_ptr<EVP_MAC_CTX, NOpenSSLFree<EVP_MAC_CTX_free>>;
using NEVPKDFPtr = std::unique_ptr<EVP_KDF, NOpenSSLFree<EVP_KDF_free>>;
using NEVPKDFCtxPtr = std::unique_ptr<EVP_KDF_CTX, NOpenSSLFree<EVP_KDF_CTX_free>>;
using NBIOPtr = std::unique_ptr<BIO, NOpenSSLFree<BIO_free>>;
using NBIGNUMPtr = std::unique_ptr<BIGNUM, NOpenSSLFree<BN_free>>;
using NBIGNUMSecretPtr = std::unique_ptr<BIGNUM, NOpenSSLFree<BN_clear_free>>;
using NBNCtxPtr = std::unique_ptr<BN_CTX, NOpenSSLFree<BN_CTX_free>>;
using NX509Ptr = std::unique_ptr<X509, NOpenSSLFree<X509_free>>;
using NX509ExtensionPtr = std::unique_ptr<X509_EXTENSION, NOpenSSLFree<X509_EXTENSION_free>>;
using NX509CRLPtr = std::unique_ptr<X509_CRL, NOpenSSLFree<X509_CRL_free>>;
using NCMSContentInfoPtr = std::unique_ptr<CMS_ContentInfo, NOpenSSLFree<CMS_ContentInfo_free>>;
using NPKCS7Ptr = std::unique_ptr<PKCS7, NOpenSSLFree<PKCS7_free>>;
using NASN1ObjectPtr = std::unique_ptr<ASN1_OBJECT, NOpenSSLFree<ASN1_OBJECT_free>>;
using NASN1TypePtr = std::unique_ptr<ASN1_TYPE, NOpenSSLFree<ASN1_TYPE_free>>;
using NX509SigPtr = std::unique_ptr<X509_SIG, NOpenSSLFree<X509_SIG_free>>;
using NX509StorePtr = std::unique_ptr<X509_STORE, NOpenSSLFree<X509_STORE_free>>;
using NX509StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, NOpenSSLFree<X509_STORE_CTX_free>>;
using NX509StackPtr = std::unique_ptr<STACK_OF(X509), NX509StackFree>;
using NX509StackOwningPtr = std::unique_ptr<STACK_OF(X509), NX509StackPopFree>;
using NGeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, NOpenSSLFree<GENERAL_NAMES_free>>;
using NASN1OctetStringPtr = std::unique_ptr<ASN1_OCTET_STRING, NOpenSSLFree<ASN1_OCTET_STRING_free>>;
using NASN1IA5StringPtr = std::unique_ptr<ASN1_IA5STRING, NOpenSSLFree<ASN1_IA5STRING_free>>;
using NGeneralNamePtr = std::unique_ptr<GENERAL_NAME, NOpenSSLFree<GENERAL_NAME_free>>;
using NSSLCtxPtr = std::unique_ptr<SSL_CTX, NOpenSSLFree<SSL_CTX_free>>;
using NSSLPtr = std::unique_ptr<SSL, NOpenSSLFree<SSL_free>>;

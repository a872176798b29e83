// Puts a test CA into the current user's trusted root store, or takes it out
// again, so that WinHTTP accepts a loopback test server's certificate:
//   trust_certificate add|remove <certificate.pem>
#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  const std::string action = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream pem;
  pem << file.rdbuf();
  const std::string text = pem.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()),
                            CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    return 65;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(text.c_str(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);

  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (store == nullptr) return 66;
  PCCERT_CONTEXT certificate = nullptr;
  bool done = false;
  if (action == "add") {
    done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else if (action == "remove") {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    certificate = wanted ? CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                      CERT_FIND_EXISTING, wanted, nullptr)
                         : nullptr;
    // Removing one that is not there is no failure.
    done = certificate == nullptr || CertDeleteCertificateFromStore(certificate);
    if (wanted) CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  return done ? 0 : 1;
}

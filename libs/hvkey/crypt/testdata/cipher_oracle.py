"""Seals and opens payloads with PyNaCl's SecretBox and cryptography's AESGCM.

Usage: cipher_oracle.py OPERATION KEY_HEX ARGUMENT [NONCE_FIRST_BYTE]
  seal-secretbox  ARGUMENT is the plain text in hex; prints the payload in base64
                  (24-byte nonce, tag, ciphertext), the nonce starting with the
                  given byte when one is given
  open-secretbox  ARGUMENT is a payload in base64; prints the plain text in hex
  seal-aes        prints the payload in base64: byte 2, 12-byte nonce, ciphertext, tag
  open-aes        the reverse
"""
import base64
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from nacl.secret import SecretBox


def main():
    operation, key_hex, argument = sys.argv[1:4]
    key = bytes.fromhex(key_hex)
    if operation == "seal-secretbox":
        nonce = os.urandom(SecretBox.NONCE_SIZE)
        if len(sys.argv) > 4:
            nonce = bytes([int(sys.argv[4])]) + nonce[1:]
        print(base64.b64encode(bytes(SecretBox(key).encrypt(bytes.fromhex(argument), nonce))).decode())
    elif operation == "open-secretbox":
        print(SecretBox(key).decrypt(base64.b64decode(argument)).hex())
    elif operation == "seal-aes":
        nonce = os.urandom(12)
        sealed = AESGCM(key).encrypt(nonce, bytes.fromhex(argument), None)
        print(base64.b64encode(b"\x02" + nonce + sealed).decode())
    elif operation == "open-aes":
        payload = base64.b64decode(argument)
        if payload[0] != 2:
            sys.exit("not an AES payload")
        print(AESGCM(key).decrypt(payload[1:13], payload[13:], None).hex())
    else:
        sys.exit("unknown operation " + operation)


main()

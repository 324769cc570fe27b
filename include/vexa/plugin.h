/*
 * vexa/plugin.h - the protocol plug-in interface.
 *
 * A protocol plug-in is a shared object (*.so in Protocols/ beside the program) that exports the
 * eight entry points below with C linkage. The workstation loads plug-ins into its own process;
 * the protocol host (Kestrun) loads one plug-in into a process of its own and relays the same
 * records over a socket. This header is plain C (C99 or later) and C++.
 *
 * Ownership rules:
 *  - Every record passed to an entry point belongs to the caller and is valid only during the call.
 *    A plug-in copies what it keeps.
 *  - Callback objects (VexaCallback) belong to the host; a plug-in calls them but never frees them,
 *    and stops calling them once ProtocolClose or ProtocolFinalize of its instance has returned.
 *  - Parameter objects (VexaProtocolParameter) belong to the plug-in; the host reads the type name
 *    and writes the value only through the functions stored in the object, so no memory allocated
 *    by one side is ever released by the other.
 *
 * Records that cross a process boundary (ProtocolMessage, ProtocolChainRecord) keep their exact
 * bytes: 32-bit little-endian integers, 8-bit texts. Records that hold pointers (init block, entry
 * table, callback and parameter objects) use the natural 64-bit layout.
 */
#ifndef VEXA_PLUGIN_H
#define VEXA_PLUGIN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

#if defined(__cplusplus)
#define VEXA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VEXA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Marks a symbol a plug-in exports; plug-ins build with -fvisibility=hidden. */
#define VEXA_PLUGIN_EXPORT __attribute__((visibility("default")))

/* ---------------------------------------------------------------------------------------------
 * Result codes of the entry points (Windows error numbers, kept for stored logs and messages).
 * ------------------------------------------------------------------------------------------- */
enum ProtocolResult {
    PROTRESULT_SUCCESS = 0,
    PROTRESULT_INVALID_PARAMETER = 87, /* missing entry point, settings > 2048 bytes, bad callback index */
    PROTRESULT_NOT_IMPLEMENTED = 120,  /* no answer to this control request (no settings, no section) */
    PROTRESULT_NOT_READY = 192,        /* from ProtocolOpen: re-initialise and open once more */
    PROTRESULT_OPEN_RETRY = 400,       /* from ProtocolOpen: handled like 192 */
    PROTRESULT_EXCEPTION = 995,        /* an exception escaped from the plug-in's entry point */
    PROTRESULT_CANCELLED = 1223        /* the caller's cancel event was set during a remote folder request */
};

/* ---------------------------------------------------------------------------------------------
 * Message codes.
 * ------------------------------------------------------------------------------------------- */
enum ProtocolMessageCode {
    PROTMSG_IOCTL_NONE = 0,
    PROTMSG_IOCTL_VERSION = 100,
    PROTMSG_IOCTL_IDENTIFIER = 101,
    PROTMSG_IOCTL_BYTEBUFSIZE = 102,
    PROTMSG_IOCTL_GETBYTEBUF = 103,
    PROTMSG_IOCTL_SETBYTEBUF = 104,
    PROTMSG_IOCTL_LINKPROT = 105,
    PROTMSG_IOCTL_UNLINKPROT = 106,
    PROTMSG_IOCTL_ADDPAGES = 107,
    PROTMSG_IOCTL_SETDEVICETIMEOUTS = 108,
    PROTMSG_IOCTL_GETDEVICETIMEOUTS = 109,
    PROTMSG_IOCTL_SETERRORHANDLE = 110,
    PROTMSG_IOCTL_PURGECOMM = 111,
    PROTMSG_IOCTL_SETMACHINECALLBACK = 112,
    PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK = 113,
    PROTMSG_IOCTL_CANCELREADIO = 114,
    PROTMSG_IOCTL_SETDOCUMENTDATA = 115,
    PROTMSG_IOCTL_CLOSEPORT = 120,
    PROTMSG_IOCTL_WRITEDATA = 121,
    PROTMSG_IOCTL_SETPARENTNODEDATA = 122,
    PROTMSG_IOCTL_SETCALLBACKVALUE = 123,
    PROTMSG_IOCTL_WRITE = 130,
    PROTMSG_IOCTL_READ = 131,
    PROTMSG_IOCTL_HASCLOSED = 140,
    PROTMSG_IOCTL_RESTARTBRIDGE = 150,
    PROTMSG_IOCTL_DOCUMENTCHANGED = 151,
    PROTMSG_IOCTL_ENDSETTINGS = 160,
    PROTMSG_IOCTL_BEGINSETTINGS = 161,

    PROTMSG_READSTART = 200,
    PROTMSG_READFILESTART = 201,
    PROTMSG_READ = 202,
    PROTMSG_READFILEDONE = 203,
    PROTMSG_READDONE = 204,
    PROTMSG_READNEEDED = 205,
    PROTMSG_READFILECANCEL = 206,
    PROTMSG_READGETDEVICETIMEOUTS = 210,
    PROTMSG_READSETDEVICETIMEOUTS = 211,
    PROTMSG_READBINARYON = 212,
    PROTMSG_READBINARYOFF = 213,
    PROTMSG_READ_IOCTL_CANCELWRITEIO = 214,
    PROTMSG_READDIRECTORY = 220,
    PROTMSG_READSELECTFILE = 222,

    PROTMSG_WRITESTART = 300,
    PROTMSG_WRITEFILESTART = 301,
    PROTMSG_WRITE = 302,
    PROTMSG_WRITEFILEDONE = 303,
    PROTMSG_WRITEDONE = 304,
    PROTMSG_WRITELINE = 305,
    PROTMSG_WRITE_NEXT = 306,
    PROTMSG_WRITENEEDED = 307,
    PROTMSG_WRITEFILECANCEL = 309,
    PROTMSG_WRITEGETDEVICETIMEOUTS = 310,
    PROTMSG_WRITESETDEVICETIMEOUTS = 311,
    PROTMSG_WRITEBINARYON = 312,
    PROTMSG_WRITEBINARYOFF = 313,
    PROTMSG_WRITE_IOCTL_CANCELREADIO = 314,

    PROTMSG_CANCEL = 400,
    PROTMSG_CLOSE = 401,
    PROTMSG_THREADCOMPLETE = 402,
    PROTMSG_FINALIZE = 403,
    PROTMSG_QUITANDCLOSE = 404,

    PROTMSG_ERROR = 500,
    PROTMSG_ERROR_ANSISTRING = 501,

    PROTMSG_COMMAND_BLOCK = 600,
    PROTMSG_SEND_MESSAGE = 700
};

/* Number of codes in the set above, and how many of them the name table names. */
#define PROTMSG_CODE_COUNT 65
#define PROTMSG_NAMED_CODE_COUNT 58

/* Settings transfer modes. */
#define SETTINGS_BRACKETED 222 /* enclosed in PROTMSG_IOCTL_BEGINSETTINGS / ENDSETTINGS */
#define SETTINGS_PLAIN 111

/* A command callback called with this index receives a whole ProtocolMessage as its parameter. */
#define CALLBACK_INDEX_MESSAGE 1111

/* Layer flags of a protocol (CProtocolInfo / ProtocolChainRecord). */
#define PROTLAYER_FIRST 1u
#define PROTLAYER_MIDDLE 2u
#define PROTLAYER_LAST 4u

/* ---------------------------------------------------------------------------------------------
 * ProtocolInitialize modes.
 * ------------------------------------------------------------------------------------------- */
#define PROTINIT_STANDARD 0x01010101u  /* create an instance */
#define PROTINIT_HOSTED 0x4321u        /* answered by a plug-in that runs its protocol in Kestrun */
#define PROTINIT_ERRORPIPE 0x14321u    /* hand-over: Arg1 = the error pipe's write descriptor */
#define PROTINIT_CHAINRECORDS 0x24321u /* hand-over: Arg1 = record count, Arg2 = first record */

/* An error pipe descriptor that means "do not report errors". */
#define PROTOCOL_NO_ERROR_HANDLE (-1)

/* Most chain records of one hand-over. */
#define PROTOCOL_MAX_CHAIN_RECORDS 16

/* The handle of a protocol instance: opaque, chosen by the plug-in, NULL for none. */
typedef void* ProtocolHandle;

/* ---------------------------------------------------------------------------------------------
 * ProtocolMessage: the one record of reads, writes and control requests (2068 bytes, exact).
 * ------------------------------------------------------------------------------------------- */
#define PROTOCOL_MESSAGE_DATA_SIZE 2048
#define PROTOCOL_MESSAGE_SIZE 2068

typedef struct ProtocolMessage {
    int32_t Code;        /* a ProtocolMessageCode */
    int32_t Param;       /* code-specific: mode, depth, error code, message id, document version */
    uint32_t BufferSize; /* capacity of Data the sender offers (2048 on data-carrying requests) */
    uint32_t DataLength; /* valid bytes in Data */
    uint32_t Reserved;   /* zero */
    unsigned char Data[PROTOCOL_MESSAGE_DATA_SIZE];
} ProtocolMessage;

VEXA_STATIC_ASSERT(sizeof(ProtocolMessage) == 2068, "ProtocolMessage is 2068 bytes");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, Code) == 0, "Code at 0");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, Param) == 4, "Param at 4");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, BufferSize) == 8, "BufferSize at 8");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, DataLength) == 12, "DataLength at 12");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, Reserved) == 16, "Reserved at 16");
VEXA_STATIC_ASSERT(offsetof(ProtocolMessage, Data) == 20, "Data at 20");

/*
 * Payloads that carry pointers (in-process only; they never cross the Kestrun socket):
 *   PROTMSG_IOCTL_ADDPAGES                 Data[0..7] VexaAddPageFunction, Data[8..15] its host context
 *   PROTMSG_IOCTL_SETMACHINECALLBACK       Data[0..7] VexaCallback* (machine callback)
 *   PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK Data[0..7] VexaCallback* (command callback)
 *   PROTMSG_IOCTL_WRITEDATA                Data[0..7] FILE* of the tree's text export, Param = indent depth
 * Other payloads:
 *   PROTMSG_IOCTL_SETERRORHANDLE   BufferSize 4, Data[0..3] int32 write descriptor (-1: do not report)
 *   PROTMSG_IOCTL_SETDOCUMENTDATA  DataLength 8, Data[0..3] FirstPassiveFTPPort, Data[4..7]
 *                                  LastPassiveFTPPort (signed 32-bit), Param = document file version
 *   PROTMSG_IOCTL_LINKPROT         BufferSize sizeof(ProtocolEntryTable), Data = the successor's table
 */
#define PROTOCOL_POINTER_SLOT0 0
#define PROTOCOL_POINTER_SLOT1 8

/* Clears the record, sets BufferSize 2048 and Code; returns the code. */
static inline int InitMessage(ProtocolMessage* message, int code) {
    memset(message, 0, sizeof *message);
    message->BufferSize = PROTOCOL_MESSAGE_DATA_SIZE;
    message->Code = code;
    return code;
}

static inline void ProtocolMessageSetPointer(ProtocolMessage* message, size_t offset, const void* pointer) {
    memcpy(message->Data + offset, &pointer, sizeof pointer);
}

static inline void* ProtocolMessageGetPointer(const ProtocolMessage* message, size_t offset) {
    void* pointer;
    memcpy(&pointer, message->Data + offset, sizeof pointer);
    return pointer;
}

static inline void ProtocolMessageSetInt32(ProtocolMessage* message, size_t offset, int32_t value) {
    memcpy(message->Data + offset, &value, sizeof value);
}

static inline int32_t ProtocolMessageGetInt32(const ProtocolMessage* message, size_t offset) {
    int32_t value;
    memcpy(&value, message->Data + offset, sizeof value);
    return value;
}

/* Prepares PROTMSG_IOCTL_SETDOCUMENTDATA with the document's passive FTP port range. */
static inline void ProtocolMessageSetDocumentData(ProtocolMessage* message, int32_t firstPort, int32_t lastPort,
                                                  int32_t documentVersion) {
    InitMessage(message, PROTMSG_IOCTL_SETDOCUMENTDATA);
    message->Param = documentVersion;
    ProtocolMessageSetInt32(message, 0, firstPort);
    ProtocolMessageSetInt32(message, 4, lastPort);
    message->DataLength = 8;
}

static inline int IsIoctlCode(int code) { return code >= 100 && code < 200; }
static inline int IsReadCode(int code) { return code >= 200 && code < 300; }
static inline int IsWriteCode(int code) { return code >= 300 && code < 400; }

/* The name of a code of the name table, or NULL for any other code (printed as its digits). */
static inline const char* ProtocolMessageCodeName(int code) {
    switch (code) {
    case PROTMSG_IOCTL_NONE: return "PROTMSG_IOCTL_NONE";
    case PROTMSG_IOCTL_VERSION: return "PROTMSG_IOCTL_VERSION";
    case PROTMSG_IOCTL_IDENTIFIER: return "PROTMSG_IOCTL_IDENTIFIER";
    case PROTMSG_IOCTL_BYTEBUFSIZE: return "PROTMSG_IOCTL_BYTEBUFSIZE";
    case PROTMSG_IOCTL_GETBYTEBUF: return "PROTMSG_IOCTL_GETBYTEBUF";
    case PROTMSG_IOCTL_SETBYTEBUF: return "PROTMSG_IOCTL_SETBYTEBUF";
    case PROTMSG_IOCTL_LINKPROT: return "PROTMSG_IOCTL_LINKPROT";
    case PROTMSG_IOCTL_UNLINKPROT: return "PROTMSG_IOCTL_UNLINKPROT";
    case PROTMSG_IOCTL_ADDPAGES: return "PROTMSG_IOCTL_ADDPAGES";
    case PROTMSG_IOCTL_SETDEVICETIMEOUTS: return "PROTMSG_IOCTL_SETDEVICETIMEOUTS";
    case PROTMSG_IOCTL_GETDEVICETIMEOUTS: return "PROTMSG_IOCTL_GETDEVICETIMEOUTS";
    case PROTMSG_IOCTL_SETERRORHANDLE: return "PROTMSG_IOCTL_SETERRORHANDLE";
    case PROTMSG_IOCTL_PURGECOMM: return "PROTMSG_IOCTL_PURGECOMM";
    case PROTMSG_IOCTL_SETMACHINECALLBACK: return "PROTMSG_IOCTL_SETMACHINECALLBACK";
    case PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK: return "PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK";
    case PROTMSG_IOCTL_CANCELREADIO: return "PROTMSG_IOCTL_CANCELREADIO";
    case PROTMSG_IOCTL_CLOSEPORT: return "PROTMSG_IOCTL_CLOSEPORT";
    case PROTMSG_IOCTL_WRITEDATA: return "PROTMSG_IOCTL_WRITEDATA";
    case PROTMSG_IOCTL_SETPARENTNODEDATA: return "PROTMSG_IOCTL_SETPARENTNODEDATA";
    case PROTMSG_IOCTL_WRITE: return "PROTMSG_IOCTL_WRITE";
    case PROTMSG_IOCTL_READ: return "PROTMSG_IOCTL_READ";
    case PROTMSG_IOCTL_HASCLOSED: return "PROTMSG_IOCTL_HASCLOSED";
    case PROTMSG_IOCTL_RESTARTBRIDGE: return "PROTMSG_IOCTL_RESTARTBRIDGE";
    case PROTMSG_READSTART: return "PROTMSG_READSTART";
    case PROTMSG_READFILESTART: return "PROTMSG_READFILESTART";
    case PROTMSG_READ: return "PROTMSG_READ";
    case PROTMSG_READFILEDONE: return "PROTMSG_READFILEDONE";
    case PROTMSG_READDONE: return "PROTMSG_READDONE";
    case PROTMSG_READNEEDED: return "PROTMSG_READNEEDED";
    case PROTMSG_READFILECANCEL: return "PROTMSG_READFILECANCEL";
    case PROTMSG_READGETDEVICETIMEOUTS: return "PROTMSG_READGETDEVICETIMEOUTS";
    case PROTMSG_READSETDEVICETIMEOUTS: return "PROTMSG_READSETDEVICETIMEOUTS";
    case PROTMSG_READBINARYON: return "PROTMSG_READBINARYON";
    case PROTMSG_READBINARYOFF: return "PROTMSG_READBINARYOFF";
    case PROTMSG_READ_IOCTL_CANCELWRITEIO: return "PROTMSG_READ_IOCTL_CANCELWRITEIO";
    case PROTMSG_WRITESTART: return "PROTMSG_WRITESTART";
    case PROTMSG_WRITEFILESTART: return "PROTMSG_WRITEFILESTART";
    case PROTMSG_WRITE: return "PROTMSG_WRITE";
    case PROTMSG_WRITEFILEDONE: return "PROTMSG_WRITEFILEDONE";
    case PROTMSG_WRITEDONE: return "PROTMSG_WRITEDONE";
    case PROTMSG_WRITELINE: return "PROTMSG_WRITELINE";
    case PROTMSG_WRITE_NEXT: return "PROTMSG_WRITE_NEXT";
    case PROTMSG_WRITENEEDED: return "PROTMSG_WRITENEEDED";
    case PROTMSG_WRITEFILECANCEL: return "PROTMSG_WRITEFILECANCEL";
    case PROTMSG_WRITEGETDEVICETIMEOUTS: return "PROTMSG_WRITEGETDEVICETIMEOUTS";
    case PROTMSG_WRITESETDEVICETIMEOUTS: return "PROTMSG_WRITESETDEVICETIMEOUTS";
    case PROTMSG_WRITEBINARYON: return "PROTMSG_WRITEBINARYON";
    case PROTMSG_WRITEBINARYOFF: return "PROTMSG_WRITEBINARYOFF";
    case PROTMSG_WRITE_IOCTL_CANCELREADIO: return "PROTMSG_WRITE_IOCTL_CANCELREADIO";
    case PROTMSG_CANCEL: return "PROTMSG_CANCEL";
    case PROTMSG_CLOSE: return "PROTMSG_CLOSE";
    case PROTMSG_THREADCOMPLETE: return "PROTMSG_THREADCOMPLETE";
    case PROTMSG_FINALIZE: return "PROTMSG_FINALIZE";
    case PROTMSG_QUITANDCLOSE: return "PROTMSG_QUITANDCLOSE";
    case PROTMSG_ERROR: return "PROTMSG_ERROR";
    case PROTMSG_ERROR_ANSISTRING: return "PROTMSG_ERROR_ANSISTRING";
    case PROTMSG_COMMAND_BLOCK: return "PROTMSG_COMMAND_BLOCK";
    case PROTMSG_SEND_MESSAGE: return "PROTMSG_SEND_MESSAGE";
    default: return NULL;
    }
}

/*
 * Writes the code's name (or its decimal digits) into buffer, NUL-terminated and cut to capacity.
 * Returns the length of the full name, like snprintf.
 */
static inline size_t FormatProtocolMessageName(int code, char* buffer, size_t capacity) {
    char digits[16];
    const char* name = ProtocolMessageCodeName(code);
    size_t length;
    if (name == NULL) {
        /* "%d" without pulling in stdio */
        unsigned int magnitude = code < 0 ? 0u - (unsigned int)code : (unsigned int)code;
        char reversed[12];
        size_t n = 0, i = 0;
        do {
            reversed[n++] = (char)('0' + magnitude % 10u);
            magnitude /= 10u;
        } while (magnitude != 0u);
        if (code < 0)
            digits[i++] = '-';
        while (n > 0)
            digits[i++] = reversed[--n];
        digits[i] = '\0';
        name = digits;
    }
    length = strlen(name);
    if (capacity > 0) {
        size_t copy = length < capacity - 1 ? length : capacity - 1;
        memcpy(buffer, name, copy);
        buffer[copy] = '\0';
    }
    return length;
}

/* ---------------------------------------------------------------------------------------------
 * ProtocolChainRecord: one protocol of a chain handed to a hosted protocol (2608 bytes, exact).
 * The first 28 bytes are the protocol's identity words in CProtocolInfo order.
 * ------------------------------------------------------------------------------------------- */
#define PROTOCOL_SETTINGS_MAX 2048
#define PROTOCOL_NAME_SIZE 256
#define PROTOCOL_CHAIN_RECORD_SIZE 2608

typedef struct ProtocolChainRecord {
    uint32_t Version;
    uint32_t Build;
    uint32_t Signature[4];   /* word 0 is the protocol's object type */
    uint32_t LayerFlags;     /* PROTLAYER_* */
    uint32_t SettingsLength; /* valid bytes in Settings */
    unsigned char Settings[PROTOCOL_SETTINGS_MAX];
    char Name[PROTOCOL_NAME_SIZE];    /* NUL-terminated */
    char DllPath[PROTOCOL_NAME_SIZE]; /* the plug-in file's path, empty when it cannot be opened */
    int32_t FirstPassiveFTPPort;
    int32_t LastPassiveFTPPort;
    uint32_t DocumentVersion;
    uint32_t Reserved; /* not read */
} ProtocolChainRecord;

VEXA_STATIC_ASSERT(sizeof(ProtocolChainRecord) == 2608, "ProtocolChainRecord is 2608 bytes");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Version) == 0, "Version at 0");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Build) == 4, "Build at 4");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Signature) == 8, "Signature at 8");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, LayerFlags) == 24, "LayerFlags at 24");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, SettingsLength) == 28, "SettingsLength at 28");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Settings) == 32, "Settings at 32");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Name) == 2080, "Name at 2080");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, DllPath) == 2336, "DllPath at 2336");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, FirstPassiveFTPPort) == 2592, "FirstPassiveFTPPort at 2592");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, LastPassiveFTPPort) == 2596, "LastPassiveFTPPort at 2596");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, DocumentVersion) == 2600, "DocumentVersion at 2600");
VEXA_STATIC_ASSERT(offsetof(ProtocolChainRecord, Reserved) == 2604, "Reserved at 2604");

/* ---------------------------------------------------------------------------------------------
 * ProtocolInitBlock: the argument of ProtocolInitialize (88 bytes on 64-bit Linux).
 * The handle stays first so that Kestrun may pass its entry table in place of the block: there
 * only the handle written back counts.
 * ------------------------------------------------------------------------------------------- */
typedef struct ProtocolInitBlock {
    ProtocolHandle Handle; /* out: the new instance; hand-over calls: the instance addressed */
    uint32_t Mode;         /* in: PROTINIT_STANDARD / _ERRORPIPE / _CHAINRECORDS;
                              out on a standard call: PROTINIT_HOSTED for a hosted protocol */
    int32_t Arg1;          /* standard and error-pipe calls: error pipe write descriptor (-1: none);
                              chain hand-over: number of records */
    const void* Arg2;      /* chain hand-over: const ProtocolChainRecord* (valid during the call) */
    unsigned char Reserved[64];
} ProtocolInitBlock;

VEXA_STATIC_ASSERT(sizeof(ProtocolInitBlock) == 88, "ProtocolInitBlock is 88 bytes");
VEXA_STATIC_ASSERT(offsetof(ProtocolInitBlock, Handle) == 0, "Handle at 0");
VEXA_STATIC_ASSERT(offsetof(ProtocolInitBlock, Mode) == 8, "Mode at 8");
VEXA_STATIC_ASSERT(offsetof(ProtocolInitBlock, Arg1) == 12, "Arg1 at 12");
VEXA_STATIC_ASSERT(offsetof(ProtocolInitBlock, Arg2) == 16, "Arg2 at 16");
VEXA_STATIC_ASSERT(offsetof(ProtocolInitBlock, Reserved) == 24, "Reserved at 24");

/* ---------------------------------------------------------------------------------------------
 * Entry points.
 * ------------------------------------------------------------------------------------------- */
typedef int (*PFN_ProtocolInitialize)(ProtocolInitBlock* block);
typedef int (*PFN_ProtocolOpen)(ProtocolHandle handle);
typedef int (*PFN_ProtocolRead)(ProtocolHandle handle, ProtocolMessage* message);
typedef int (*PFN_ProtocolWrite)(ProtocolHandle handle, ProtocolMessage* message);
typedef int (*PFN_ProtocolIOCTL)(ProtocolHandle handle, ProtocolMessage* message);
typedef int (*PFN_ProtocolClose)(ProtocolHandle handle);
typedef int (*PFN_ProtocolCancel)(ProtocolHandle handle);
typedef int (*PFN_ProtocolFinalize)(ProtocolHandle handle);

/* Optional pair; counts only when a plug-in exports both. */
typedef void (*PFN_VEXA_debug_settracemode)(int mode);
typedef void (*PFN_VEXA_debug_disablelogstart)(void);

#define PROTOCOL_ENTRY_POINT_COUNT 8

/* Export names in slot order 1..8 (index 0..7). */
static inline const char* ProtocolEntryPointName(int slot) {
    switch (slot) {
    case 0: return "ProtocolInitialize";
    case 1: return "ProtocolOpen";
    case 2: return "ProtocolRead";
    case 3: return "ProtocolWrite";
    case 4: return "ProtocolIOCTL";
    case 5: return "ProtocolClose";
    case 6: return "ProtocolCancel";
    case 7: return "ProtocolFinalize";
    default: return NULL;
    }
}

/* Required of a plug-in that Kestrun hosts as its main plug-in; called once after binding. */
typedef void (*PFN_RunAsExe)(void);
#define PROTOCOL_RUNASEXE_NAME "RunAsExe"

#define VEXA_DEBUG_SETTRACEMODE_NAME "VEXA_debug_settracemode"
#define VEXA_DEBUG_DISABLELOGSTART_NAME "VEXA_debug_disablelogstart"

/* ---------------------------------------------------------------------------------------------
 * ProtocolEntryTable: the head of every protocol instance and the payload of
 * PROTMSG_IOCTL_LINKPROT (88 bytes on 64-bit Linux).
 * ------------------------------------------------------------------------------------------- */
typedef struct ProtocolEntryTable {
    ProtocolHandle Handle;
    PFN_ProtocolInitialize Initialize;
    PFN_ProtocolOpen Open;
    PFN_ProtocolRead Read;
    PFN_ProtocolWrite Write;
    PFN_ProtocolIOCTL Ioctl;
    PFN_ProtocolClose Close;
    PFN_ProtocolCancel Cancel;
    PFN_ProtocolFinalize Finalize;
    int32_t OutOfProcess; /* 1 when the instance answered PROTINIT_HOSTED */
    int32_t Reserved;
    void* Owner; /* the command that owns the chain (opaque to plug-ins) */
} ProtocolEntryTable;

VEXA_STATIC_ASSERT(sizeof(ProtocolEntryTable) == 88, "ProtocolEntryTable is 88 bytes");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Handle) == 0, "Handle at 0");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Initialize) == 8, "Initialize at 8");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Open) == 16, "Open at 16");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Read) == 24, "Read at 24");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Write) == 32, "Write at 32");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Ioctl) == 40, "Ioctl at 40");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Close) == 48, "Close at 48");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Cancel) == 56, "Cancel at 56");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Finalize) == 64, "Finalize at 64");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, OutOfProcess) == 72, "OutOfProcess at 72");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Reserved) == 76, "Reserved at 76");
VEXA_STATIC_ASSERT(offsetof(ProtocolEntryTable, Owner) == 80, "Owner at 80");

/* ---------------------------------------------------------------------------------------------
 * Callback objects (host-owned). A plug-in calls Function(index, parameter, Context).
 * The result is 0 (answered) or 87 (unknown index or no parameter).
 * ------------------------------------------------------------------------------------------- */
typedef int (*VexaCallbackFunction)(unsigned int index, void* parameter, void* context);

#define VEXA_CALLBACK_MAGIC 0x42435856u /* "VXCB" */

enum VexaCallbackKind {
    VEXA_CALLBACK_BASE = 0,
    VEXA_CALLBACK_MACHINE = 1,        /* travels with PROTMSG_IOCTL_SETMACHINECALLBACK */
    VEXA_CALLBACK_PROTOCOL_HEADER = 2 /* travels with PROTMSG_IOCTL_SETPROTOCOLHEADERCALLBACK */
};

typedef struct VexaCallback {
    uint32_t Magic; /* VEXA_CALLBACK_MAGIC */
    uint32_t Kind;  /* VexaCallbackKind */
    void* Context;  /* handed back to Function on every call */
    VexaCallbackFunction Function;
} VexaCallback;

VEXA_STATIC_ASSERT(sizeof(VexaCallback) == 24, "VexaCallback is 24 bytes");
VEXA_STATIC_ASSERT(offsetof(VexaCallback, Magic) == 0, "Magic at 0");
VEXA_STATIC_ASSERT(offsetof(VexaCallback, Kind) == 4, "Kind at 4");
VEXA_STATIC_ASSERT(offsetof(VexaCallback, Context) == 8, "Context at 8");
VEXA_STATIC_ASSERT(offsetof(VexaCallback, Function) == 16, "Function at 16");

/* Calls a callback object; 87 for a missing object or function. */
static inline int VexaCallbackInvoke(const VexaCallback* callback, unsigned int index, void* parameter) {
    if (callback == NULL || callback->Function == NULL)
        return PROTRESULT_INVALID_PARAMETER;
    return callback->Function(index, parameter, callback->Context);
}

/* ---------------------------------------------------------------------------------------------
 * Parameter objects (plug-in-owned). The host reads TypeName and writes the value:
 *   "CProtocolString"      through SetText (GetText reads the current text)
 *   "CProtocolStringList"  through ListClear and ListAppend
 *   "CProtocolBoolean"     Value = 0 or 1
 *   "CProtocolDWORD"       Value = a 32-bit unsigned number
 * Texts are UTF-8 with an explicit length; the plug-in copies them.
 * Size must be sizeof(VexaProtocolParameter) and Magic VEXA_PARAMETER_MAGIC: anything else (a
 * ProtocolMessage passed by mistake, say) is refused with 87 and never read further.
 * ------------------------------------------------------------------------------------------- */
#define VEXA_PARAMETER_STRING "CProtocolString"
#define VEXA_PARAMETER_STRING_LIST "CProtocolStringList"
#define VEXA_PARAMETER_BOOLEAN "CProtocolBoolean"
#define VEXA_PARAMETER_DWORD "CProtocolDWORD"

#define VEXA_PARAMETER_MAGIC 0x50505856u /* "VXPP" */

typedef struct VexaProtocolParameter {
    uint32_t Size;        /* sizeof(VexaProtocolParameter) */
    uint32_t PluginWord;  /* belongs to the plug-in; the host never touches it */
    const char* TypeName; /* one of the VEXA_PARAMETER_* names, NUL-terminated */
    void* Owner;          /* the plug-in's object, passed to the functions below */
    void (*SetText)(void* owner, const char* text, size_t length);
    const char* (*GetText)(void* owner); /* valid until the next SetText; never NULL */
    void (*ListClear)(void* owner);
    void (*ListAppend)(void* owner, const char* text, size_t length);
    uint32_t Value; /* Boolean and DWORD values */
    uint32_t Magic; /* VEXA_PARAMETER_MAGIC */
} VexaProtocolParameter;

VEXA_STATIC_ASSERT(sizeof(VexaProtocolParameter) == 64, "VexaProtocolParameter is 64 bytes");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, Size) == 0, "Size at 0");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, PluginWord) == 4, "PluginWord at 4");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, TypeName) == 8, "TypeName at 8");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, Owner) == 16, "Owner at 16");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, SetText) == 24, "SetText at 24");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, GetText) == 32, "GetText at 32");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, ListClear) == 40, "ListClear at 40");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, ListAppend) == 48, "ListAppend at 48");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, Value) == 56, "Value at 56");
VEXA_STATIC_ASSERT(offsetof(VexaProtocolParameter, Magic) == 60, "Magic at 60");

/* True when the parameter's type name equals name exactly (case matters). */
static inline int VexaParameterIsType(const VexaProtocolParameter* parameter, const char* name) {
    return parameter != NULL && parameter->TypeName != NULL && name != NULL && strcmp(parameter->TypeName, name) == 0;
}

/* ---------------------------------------------------------------------------------------------
 * Property pages (PROTMSG_IOCTL_ADDPAGES). The host sends its add-page function and context
 * (Data[0..7], Data[8..15]); the plug-in calls it once per page with a page factory. The host
 * calls Create later with its book window (a toolkit window, opaque here) to make the page, and
 * Release when it no longer needs the factory. The factory object itself is copied by the host.
 * Param of the request is the page mode (0; 3 for object type 74 with no transfer flag set).
 * ------------------------------------------------------------------------------------------- */
typedef struct VexaPageFactory {
    void* (*Create)(void* parentWindow, void* context); /* returns the new page window or NULL */
    void (*Release)(void* context);                     /* may be NULL */
    void* Context;                                      /* plug-in-owned */
    const char* Title;                                  /* UTF-8, valid until Release */
} VexaPageFactory;

VEXA_STATIC_ASSERT(sizeof(VexaPageFactory) == 32, "VexaPageFactory is 32 bytes");

/* flags bit 0: the host adopts the page (the book owns the created window). Returns 0. */
typedef int (*VexaAddPageFunction)(const VexaPageFactory* factory, void* hostContext, unsigned int flags);

#define VEXA_ADDPAGE_ADOPT 1u

/* ---------------------------------------------------------------------------------------------
 * The exports a plug-in defines.
 * ------------------------------------------------------------------------------------------- */
#ifndef VEXA_PLUGIN_NO_PROTOTYPES
VEXA_PLUGIN_EXPORT int ProtocolInitialize(ProtocolInitBlock* block);
VEXA_PLUGIN_EXPORT int ProtocolOpen(ProtocolHandle handle);
VEXA_PLUGIN_EXPORT int ProtocolRead(ProtocolHandle handle, ProtocolMessage* message);
VEXA_PLUGIN_EXPORT int ProtocolWrite(ProtocolHandle handle, ProtocolMessage* message);
VEXA_PLUGIN_EXPORT int ProtocolIOCTL(ProtocolHandle handle, ProtocolMessage* message);
VEXA_PLUGIN_EXPORT int ProtocolClose(ProtocolHandle handle);
VEXA_PLUGIN_EXPORT int ProtocolCancel(ProtocolHandle handle);
VEXA_PLUGIN_EXPORT int ProtocolFinalize(ProtocolHandle handle);
VEXA_PLUGIN_EXPORT void RunAsExe(void); /* only plug-ins meant to run in Kestrun */
#endif

#ifdef __cplusplus
} /* extern "C" */

/* The code's name, or its decimal digits for a code outside the name table. */
inline std::string GetProtocolMessageName(int code) {
    char buffer[64];
    FormatProtocolMessageName(code, buffer, sizeof buffer);
    return buffer;
}
#endif

#endif /* VEXA_PLUGIN_H */

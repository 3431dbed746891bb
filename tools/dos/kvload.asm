; KVLOAD.COM: starts a DOS program under DOSBox with a command tail given byte for byte.
;
;   KVLOAD RUNFILE
;
; DOSBox's shell cannot pass every byte of a command tail (it drops control bytes, adds a
; blank, cuts at 126 bytes and acts on < > | and %), so kovarn_dosbox writes what is to be run
; into RUNFILE and names it here; only that name goes through the shell. RUNFILE holds, one
; after the other:
;
;   the program's full DOS name, ending in a NUL
;   the directory to make current (drive and path), ending in a NUL
;   the full DOS name of the report file, ending in a NUL
;   the command tail: one length byte (0..126), then that many bytes, without the final CR
;
; The loader makes the directory current, runs the program through INT 21h function 4Bh with
; the tail and two FCBs filled as DOS's shell fills them, and writes a report of three bytes:
;
;   'R' code how   the program ran: its return code and how it ended (INT 21h 4Dh: 0 normal,
;                  1 Ctrl-C, 2 critical error, 3 stayed resident)
;   'C' error 0    the directory could not be made current (the DOS error code)
;   'X' error 0    DOS could not start the program (the DOS error code)
;
; Without a readable RUNFILE it writes nothing: kovarn_dosbox then finds no report.

        cpu     8086
        org     100h

kRunSize        equ     512
kTailAt         equ     80h             ; the command tail in the PSP

start:
        mov     sp, stack_top

        ; RUNFILE's name: the first word of the loader's own tail.
        mov     si, kTailAt + 1
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        cmp     al, 9
        je      .skip
        dec     si
        mov     dx, si
.word:  lodsb
        cmp     al, ' '
        ja      .word
        mov     byte [si - 1], 0

        mov     ax, 3D00h               ; open for reading
        int     21h
        jc      quit
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, kRunSize
        mov     dx, run
        int     21h
        jc      quit
        mov     [run_end], ax
        add     word [run_end], run
        mov     ah, 3Eh
        int     21h

        ; The three names and the tail, each checked to lie inside what was read.
        mov     si, run
        mov     [program], si
        call    skip_name
        mov     [current], si
        call    skip_name
        mov     [report_name], si
        call    skip_name
        mov     [tail], si
        mov     bl, [si]
        xor     bh, bh
        cmp     bl, 126
        ja      quit
        lea     di, [si + bx + 1]
        cmp     di, [run_end]
        ja      quit
        mov     byte [di], 0Dh          ; DOS ends every command tail with a CR

        ; Only what the loader needs stays allocated; the rest is the program's.
        mov     bx, stack_top + 15
        mov     cl, 4
        shr     bx, cl
        mov     ah, 4Ah
        int     21h                     ; ES is still the PSP's segment

        ; The current drive and directory.
        mov     si, [current]
        mov     dl, [si]
        and     dl, 0DFh
        sub     dl, 'A'
        mov     ah, 0Eh
        int     21h
        mov     ah, 19h
        int     21h
        cmp     al, dl
        mov     ax, 15                  ; invalid drive
        jne     .no_dir
        mov     dx, [current]
        mov     ah, 3Bh
        int     21h
        jnc     .dir_ok
.no_dir:
        mov     byte [report], 'C'
        mov     [report + 1], al
        jmp     write_report
.dir_ok:

        ; FCB 1 and 2 from the first two words of the tail, as the shell fills them.
        mov     si, [tail]
        inc     si
        call    fill_fcbs
        mov     ax, [tail]
        mov     [params + 2], ax
        mov     dx, [program]
        call    exec
        jnc     .ran
        mov     byte [report], 'X'
        mov     [report + 1], al
        jmp     write_report
.ran:
        mov     ah, 4Dh
        int     21h
        mov     byte [report], 'R'
        mov     [report + 1], ax

write_report:
        mov     dx, [report_name]
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      quit
        mov     bx, ax
        mov     ah, 40h
        mov     cx, 3
        mov     dx, report
        int     21h
        mov     ah, 3Eh
        int     21h
quit:
        mov     ax, 4C00h
        int     21h

%include "exec.inc"

; SI past the next NUL; a name that runs past what was read ends the loader.
skip_name:
        cmp     si, [run_end]
        jae     .bad
        lodsb
        or      al, al
        jnz     skip_name
        ret
.bad:   jmp     quit

params: dw      0                       ; environment: a copy of the loader's
        dw      0, 0                    ; command tail
        dw      fcb1, 0
        dw      fcb2, 0
report: db      0, 0, 0

        section .bss
run_end:        resw    1
program:        resw    1
current:        resw    1
report_name:    resw    1
tail:           resw    1
saved_sp:       resw    1
fcb1:           resb    37
fcb2:           resb    37
run:            resb    kRunSize + 2
                resb    512
stack_top:

; STANDIN.COM: a DOS program that stands in for BIMODEM.COM under DOSBox, in the tests and
; the demo.
;
; In its current directory it writes STANDIN.TAL, its command tail exactly as DOS handed it
; over (without the final CR), and it reads STANDIN.SET when there is one: a decimal return
; code (0 when there is none), "H" to hang, busy and never ending by itself, as a program
; waiting for a caller who is gone would, or "S" and a text to send to the caller: the text is
; written to COM1, up to the first control byte.
;
; When the tail holds the byte 16 and a name behind it (the rest of the tail up to a blank or
; control byte), that is the full name of BILOG.BIN, and the stand-in plays a short session in
; that log's directory:
;   - BIMODEM.CFG is read there, and its first 553 bytes are copied to STANDIN.CFG in the
;     current directory, as the program saw them;
;   - FROMDOS.ZIP, 2000 bytes, is "received" into BIMODEM.CFG's receive directory;
;   - two records are appended to BILOG.BIN (made when it is missing): FROMDOS.ZIP received,
;     with a description, and C:\FILES\BIMODEM.ZIP sent, both dated today.
; Its own failures end it with return code 200 (BIMODEM.CFG not read), 201 (the received
; file not written) or 202 (BILOG.BIN not written).

        cpu     8086
        org     100h

kConfigSize     equ     553
kReceiveDirAt   equ     120
kLogRecordSize  equ     236
kPathTextAt     equ     9
kPathTextLength equ     79
kAbortMarkAt    equ     88
kDescTextAt     equ     89
kFileLines      equ     20              ; FROMDOS.ZIP: 20 lines of 100 bytes
kCom1           equ     3F8h

start:
        mov     sp, stack_top

        ; The tail, before any file service can touch the PSP.
        mov     si, 80h
        mov     di, tail_length
        mov     cx, 128
        cld
        rep     movsb

        mov     dx, tail_name
        mov     si, tail_bytes
        mov     cl, [tail_length]
        xor     ch, ch
        call    write_new

        mov     dx, set_name
        mov     ax, 3D00h
        int     21h
        jc      .find_log
        mov     bx, ax
        mov     [settings_handle], ax
        mov     ah, 3Fh
        mov     cx, 63
        mov     dx, settings
        int     21h
        jc      .close_set
        mov     si, settings
        add     ax, si
        mov     di, ax
        mov     byte [di], 0
        cmp     byte [si], 'H'
        jne     .serial
.hang:  jmp     .hang
.serial:
        cmp     byte [si], 'S'
        jne     .digits
        inc     si
        ; Straight to the UART: the BIOS would wait for the modem lines, which a plain TCP
        ; link never raises.
        mov     dx, kCom1 + 4           ; modem control: DTR and RTS on
        mov     al, 3
        out     dx, al
.send:  lodsb
        cmp     al, ' '
        jb      .sent
        mov     ah, al
        mov     bl, 20h                 ; room for the next byte
        call    wait_uart
        mov     dx, kCom1
        mov     al, ah
        out     dx, al
        jmp     .send
.sent:  mov     bl, 40h                 ; everything out of the UART
        call    wait_uart
        ; DOSBox passes the last byte on a moment later; two timer ticks (about 0.1 s)
        ; before the program ends and DOSBox with it.
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     cx, 3
.tick:  mov     ax, [6Ch]
.same:  cmp     ax, [6Ch]
        je      .same
        loop    .tick
        pop     ds
        mov     bx, [settings_handle]
.digits:
        lodsb
        sub     al, '0'
        cmp     al, 9
        ja      .close_set
        mov     dl, al
        mov     al, [return_code]
        mov     cl, 10
        mul     cl
        add     al, dl
        mov     [return_code], al
        jmp     .digits
.close_set:
        mov     ah, 3Eh
        int     21h

.find_log:
        ; The log's full name follows the byte 16.
        mov     si, tail_bytes
        mov     cl, [tail_length]
        xor     ch, ch
        jcxz    .no_log
.seek16:
        lodsb
        cmp     al, 16
        je      .name
        loop    .seek16
.no_log:
        jmp     finish
.name:
        dec     cx
        mov     di, log_name
        mov     bx, di                  ; where the directory ends
.copy_name:
        jcxz    .named
        lodsb
        cmp     al, ' '
        jbe     .named
        stosb
        cmp     al, '\'
        je      .dir_end
        cmp     al, ':'
        jne     .next_char
.dir_end:
        mov     bx, di
.next_char:
        dec     cx
        jmp     .copy_name
.named:
        mov     byte [di], 0
        cmp     di, log_name
        jne     .session
        jmp     finish                  ; a byte 16 with no name behind it
.session:

        ; BIMODEM.CFG in the log's directory.
        mov     si, log_name
        mov     di, cfg_name
        mov     cx, bx
        sub     cx, si
        rep     movsb
        mov     si, cfg_file
        call    copy_z
        mov     dx, cfg_name
        mov     ax, 3D00h
        int     21h
        mov     byte [failure_code], 200
        jc      fail
        mov     bx, ax
        mov     ah, 3Fh
        mov     cx, kConfigSize
        mov     dx, config
        int     21h
        pushf
        push    ax
        mov     ah, 3Eh
        int     21h
        pop     ax
        popf
        jc      fail
        cmp     ax, kConfigSize
        jne     fail
        mov     dx, seen_cfg_name
        mov     si, config
        mov     cx, kConfigSize
        call    write_new

        ; The received file's full name: ReceiveDir without its blanks, then FROMDOS.ZIP.
        mov     si, config + kReceiveDirAt
        lodsb
        mov     cl, al
        xor     ch, ch
        cmp     cx, 79
        jbe     .length_ok
        mov     cx, 79
.length_ok:
        mov     di, received_name
        jcxz    .add_name
.receive_char:
        lodsb
        cmp     al, ' '
        je      .blank
        stosb
.blank: loop    .receive_char
        cmp     di, received_name
        je      .add_name
        mov     al, [di - 1]
        cmp     al, '\'
        je      .add_name
        cmp     al, ':'
        je      .add_name
        mov     al, '\'
        stosb
.add_name:
        mov     si, received_file
        call    copy_z

        mov     byte [failure_code], 201
        mov     dx, received_name
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      fail
        mov     bx, ax
        mov     bp, kFileLines
.line:  mov     ah, 40h
        mov     cx, file_line_end - file_line
        mov     dx, file_line
        int     21h
        dec     bp
        jnz     .line
        mov     ah, 3Eh
        int     21h

        ; Two records at the end of BILOG.BIN.
        mov     byte [failure_code], 202
        mov     dx, log_name
        mov     ax, 3D02h
        int     21h
        jnc     .log_open
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        jc      fail
.log_open:
        mov     bx, ax
        mov     ax, 4202h
        xor     cx, cx
        xor     dx, dx
        int     21h

        mov     al, 'R'
        mov     si, received_name
        mov     dx, description
        call    write_record
        jnc     .log_sent
.log_failed:
        mov     ah, 3Eh
        int     21h
        jmp     fail
.log_sent:
        mov     al, 'S'
        mov     si, sent_name
        mov     dx, no_description
        call    write_record
        pushf
        mov     ah, 3Eh
        int     21h
        popf
        jc      fail

finish:
        mov     al, [return_code]
        mov     ah, 4Ch
        int     21h
fail:
        mov     al, [failure_code]
        mov     ah, 4Ch
        int     21h

; Waits until the UART's line status shows the bit in BL.
wait_uart:
        mov     dx, kCom1 + 5
.poll:  in      al, dx
        test    al, bl
        jz      .poll
        ret

; Creates the file named at DX and writes CX bytes from SI; carry set on failure.
write_new:
        push    cx
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        pop     cx
        jc      .done
        mov     bx, ax
        mov     dx, si
        mov     ah, 40h
        int     21h
        pushf
        mov     ah, 3Eh
        int     21h
        popf
.done:  ret

; Copies the NUL-ended text at SI to DI, NUL included.
copy_z:
        lodsb
        stosb
        or      al, al
        jnz     copy_z
        ret

; Writes one log record to BX: direction AL, path text from SI (NUL-ended), description
; from DX (NUL-ended), today's date; carry set on failure.
write_record:
        push    ax
        push    dx
        mov     di, record
        mov     cx, kLogRecordSize
        xor     al, al
        rep     stosb
        mov     ah, 2Ah
        int     21h
        mov     [record], dl
        mov     [record + 1], dh
        mov     [record + 2], cx
        pop     dx
        pop     ax
        mov     [record + 8], al
        mov     byte [record + kAbortMarkAt], 'N'
        mov     di, record + kPathTextAt
        mov     cx, kPathTextLength
.path:  lodsb
        or      al, al
        jz      .desc
        stosb
        loop    .path
.desc:  mov     si, dx
        mov     di, record + kDescTextAt
.desc_char:
        lodsb
        or      al, al
        jz      .write
        stosb
        jmp     .desc_char
.write: mov     ah, 40h
        mov     cx, kLogRecordSize
        mov     dx, record
        int     21h
        jc      .done
        cmp     ax, kLogRecordSize
        je      .done
        stc
.done:  ret

tail_name:      db      'STANDIN.TAL', 0
set_name:       db      'STANDIN.SET', 0
seen_cfg_name:  db      'STANDIN.CFG', 0
cfg_file:       db      'BIMODEM.CFG', 0
received_file:  db      'FROMDOS.ZIP', 0
sent_name:      db      'C:\FILES\BIMODEM.ZIP', 0
description:    db      'Received by the DOS stand-in', 0
no_description: db      0
file_line:      db      'KO-VARN DOS stand-in: a received file of twenty lines of a hundred bytes '
                times   98 - ($ - file_line) db '.'
                db      13, 10
file_line_end:
return_code:    db      0
failure_code:   db      0
settings_handle: dw     0

        section .bss
tail_length:    resb    1
tail_bytes:     resb    127
settings:       resb    64
log_name:       resb    128
cfg_name:       resb    140
received_name:  resb    96
config:         resb    kConfigSize
record:         resb    kLogRecordSize
                resb    512
stack_top:

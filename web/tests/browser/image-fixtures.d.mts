export function made(format: string, width: number, height: number, options?: string[]): Buffer;
export function pngDeclaring(width: number, height: number): Buffer;
export function jpegDeclaring(width: number, height: number): Buffer;
